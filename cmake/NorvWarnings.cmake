# norv_target_warnings(TARGET): the project's warning set, errors when
# NORV_WARNINGS_AS_ERRORS is on.
function(norv_target_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
        -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
    if(NORV_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
