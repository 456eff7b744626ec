# Run after each link of the test program when its tests run a suite per process: lists the suites
# and writes the ctest file that adds one test per suite. A process costs a sanitizer build seconds
# to start and to check for leaks at exit, so a suite's tests share one.
#
# Suites matching PER_TEST_SUITES still run a test per process: their tests need a fresh one. With
# FILTER, only the tests whose Suite.Name (or parameterised prefix) matches it run.
#
#   cmake -D TEST_EXECUTABLE=... -D OUTPUT=... -D TIMEOUT=... -D WORKING_DIRECTORY=...
#         [-D PER_TEST_SUITES=<regular expression>] [-D FILTER=<regular expression>] -P suite_tests.cmake
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE status
                TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${listing}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(content "set(hollowtap_tests_TESTS)\n")
macro(add_one name filter)
    string(APPEND content
        "add_test(\"${name}\" \"${TEST_EXECUTABLE}\" \"--gtest_filter=${filter}\")\n"
        "set_tests_properties(\"${name}\" PROPERTIES TIMEOUT ${TIMEOUT} WORKING_DIRECTORY \"${WORKING_DIRECTORY}\")\n"
        "list(APPEND hollowtap_tests_TESTS \"${name}\")\n")
endmacro()

# The listing names a suite in the first column, ending with its dot, and its tests indented below;
# a parameterised test's line goes on with a comment on its parameter.
set(suites)
foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
        set(suite "${CMAKE_MATCH_1}")
        string(MAKE_C_IDENTIFIER "${suite}" key)
        set(tests_of_${key})
        list(APPEND suites "${suite}")
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)")
        set(test "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "/.*" "/" prefix "${suite}")
        if(NOT FILTER OR "${suite}.${test}" MATCHES "${FILTER}" OR (suite MATCHES "/" AND prefix MATCHES "${FILTER}"))
            list(APPEND tests_of_${key} "${test}")
        endif()
    endif()
endforeach()

foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(LENGTH tests_of_${key} count)
    if(count EQUAL 0)
        continue()
    endif()

    if(PER_TEST_SUITES AND suite MATCHES "${PER_TEST_SUITES}")
        foreach(test IN LISTS tests_of_${key})
            add_one("${suite}.${test}" "${suite}.${test}")
        endforeach()
    else()
        # All of the suite's tests, or only those the filter kept.
        set(filter "${suite}.*")
        if(FILTER)
            list(TRANSFORM tests_of_${key} PREPEND "${suite}." OUTPUT_VARIABLE named)
            string(JOIN ":" filter ${named})
        endif()
        add_one("${suite}" "${filter}")
    endif()
endforeach()

file(WRITE "${OUTPUT}.new" "${content}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
