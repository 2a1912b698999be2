# Runs the demo with a fresh output folder and checks what it reports: at
# least three file modules, each of which exists in that folder and holds as
# many lines as the demo says, and more than none; and that a held-back
# message reached the default destination after its kit's "has not inited"
# line; that each step's story comes before its traces and after those of the
# step before, with standard output a pipe as here; and that a change of level
# applied to the traces that began after it; and that the workers' lines carry
# their context field.
# Usage: cmake -DDEMO=<norv_demo> -DOUTPUT_DIR=<folder> -P CheckDemo.cmake
foreach(required DEMO OUTPUT_DIR)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "${required} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${OUTPUT_DIR}")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
execute_process(COMMAND "${DEMO}" "${OUTPUT_DIR}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the demo failed (${result}):\n${output}\n${errors}")
endif()

string(FIND "${output}" "has not inited: Billing_Invoices" notInited)
string(FIND "${output}" "invoice 77 could not be priced" held)
if(notInited EQUAL -1 OR held EQUAL -1 OR NOT notInited LESS held)
    message(FATAL_ERROR "the held-back messages are not replayed in order:\n${output}")
endif()

# The story's lines and the manager's reach standard output by different
# ways (stdio's buffer and write(2)); through a pipe they come out in order
# only when the story is flushed at each step.
set(previous -1)
set(previousMark "the start")
foreach(mark IN ITEMS "== 3." "has not inited: Billing_Invoices" "== 4."
        "Error always sends at error level" "== 5." "== 6." "[Pool Workers] worker" "== 7.")
    string(FIND "${output}" "${mark}" at)
    if(at EQUAL -1 OR NOT at GREATER previous)
        message(FATAL_ERROR "\"${mark}\" does not come after \"${previousMark}\":\n${output}")
    endif()
    set(previous ${at})
    set(previousMark "${mark}")
endforeach()

# Each worker's lines carry its thread's context field.
foreach(worker 1 2 3 4)
    string(FIND "${output}" "[Pool Workers] worker ${worker} done worker=${worker}\n" done)
    file(STRINGS "${OUTPUT_DIR}/workers.log" workerLines
        REGEX "\\[Pool Workers\\] worker ${worker}, step [1-5] worker=${worker}$")
    list(LENGTH workerLines workerLineCount)
    if(done EQUAL -1 OR NOT workerLineCount EQUAL 5)
        message(FATAL_ERROR "worker ${worker}'s lines do not all carry worker=${worker}:\n${output}")
    endif()
endforeach()

# The level of Billing_* changed while its thread traced: none of its traces
# that began after the change is in levels.log, every one of Orders' is, and
# Billing's warning after it is.
file(STRINGS "${OUTPUT_DIR}/levels.log" levelLines)
set(billingAfter 0)
set(ordersLines 0)
set(billingWarning 0)
foreach(line IN LISTS levelLines)
    if(line MATCHES "\\[Billing Invoices\\] traced after the change$")
        math(EXPR billingAfter "${billingAfter} + 1")
    elseif(line MATCHES "\\[info\\] \\[Orders Intake\\] traced")
        math(EXPR ordersLines "${ordersLines} + 1")
    elseif(line MATCHES "\\[warning\\] \\[Billing Invoices\\] a warning still passes$")
        math(EXPR billingWarning "${billingWarning} + 1")
    endif()
endforeach()
if(NOT billingAfter EQUAL 0 OR NOT ordersLines EQUAL 2000 OR NOT billingWarning EQUAL 1)
    message(FATAL_ERROR "levels.log: ${billingAfter} Billing traces after the change (expected "
        "none), ${ordersLines} of Orders' (expected 2000), ${billingWarning} warning (expected 1)")
endif()

string(REGEX MATCHALL "[0-9]+ lines in [^\n]+" reports "${output}")
list(LENGTH reports reportCount)
if(reportCount LESS 3)
    message(FATAL_ERROR "the demo reports ${reportCount} files, expected at least 3:\n${output}")
endif()

foreach(report IN LISTS reports)
    string(REGEX MATCH "^([0-9]+) lines in (.+)$" parts "${report}")
    set(reported "${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")
    cmake_path(GET file PARENT_PATH folder)
    if(NOT folder STREQUAL OUTPUT_DIR)
        message(FATAL_ERROR "${file} is not in the output folder ${OUTPUT_DIR}")
    endif()
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "the demo reports ${file}, which does not exist")
    endif()
    file(READ "${file}" content)
    string(REGEX MATCHALL "\n" lineEnds "${content}")
    list(LENGTH lineEnds counted)
    if(reported EQUAL 0 OR NOT counted EQUAL reported)
        message(FATAL_ERROR "${file}: the demo reports ${reported} lines, it holds ${counted}")
    endif()
    message(STATUS "${file}: ${counted} lines, as reported")
endforeach()
