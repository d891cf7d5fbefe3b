# Fails when a GoogleTest program lists fewer tests than its source defines: a GoogleTest
# other than the one built against, or a broken discovery, would otherwise run none of them
# and pass.
#   cmake -DPROGRAM=<test program> -DDEFINED=<count> -P count_tests.cmake
execute_process(COMMAND ${PROGRAM} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed: ${failed}")
endif()
string(REGEX MATCHALL "\n  [^ \n][^\n]*" tests "\n${listing}")
list(LENGTH tests listed)
if(NOT listed EQUAL DEFINED)
    message(FATAL_ERROR "${PROGRAM} lists ${listed} tests; its source defines ${DEFINED}")
endif()
message("${PROGRAM} lists the ${DEFINED} tests that its source defines")
