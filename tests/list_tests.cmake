# Run after each link of the test program: writes the names it holds (its --gtest_list_tests output)
# to TEST_LIST, rewriting the file only when they changed.
#   cmake -DTEST_PROGRAM=... -DTEST_LIST=... -P list_tests.cmake
execute_process(
    COMMAND "${TEST_PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_PROGRAM} failed (${status}):\n${errors}")
endif()
file(WRITE "${TEST_LIST}.new" "${listing}")
file(COPY_FILE "${TEST_LIST}.new" "${TEST_LIST}" ONLY_IF_DIFFERENT)
file(REMOVE "${TEST_LIST}.new")
