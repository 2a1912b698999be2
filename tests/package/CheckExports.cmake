# cmake -P script: LIBRARY's dynamic symbol table defines exactly the
# functions listed in EXPECTED: demangled, one a line, with std::string for
# the standard string type.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" table "${table}")
set(symbols)
foreach(entry IN LISTS table)
    if(entry MATCHES "^[0-9a-f]+ [A-Za-z] ([^@]+)")
        list(APPEND symbols ${CMAKE_MATCH_1})
    endif()
endforeach()

set(exported)
if(symbols)
    execute_process(COMMAND c++filt ${symbols}
        OUTPUT_VARIABLE exported OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
        "std::string" exported "${exported}")
    string(REPLACE "[abi:cxx11]" "" exported "${exported}")
    string(REGEX MATCHALL "[^\n]+" exported "${exported}")
    # Complete and base object constructors and destructors read the same.
    list(REMOVE_DUPLICATES exported)
endif()

file(STRINGS ${EXPECTED} expected)
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${expected})
if(missing OR unexpected)
    list(JOIN missing "\n  " missing)
    list(JOIN unexpected "\n  " unexpected)
    message(FATAL_ERROR "${LIBRARY}\nmissing exports:\n  ${missing}\nunexpected exports:\n  ${unexpected}")
endif()
list(LENGTH expected count)
message(STATUS "${LIBRARY} exports exactly the ${count} expected functions")
