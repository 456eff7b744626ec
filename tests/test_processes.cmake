# Read by ctest in a build that runs several tests per process (HOLLOWTAP_TESTS_PER_PROCESS above
# one: the sanitizer builds, where starting a process costs a third of a CPU second). Registers the
# listed tests in runs of at most that many from one suite, each run one ctest test named after its
# suite ("Suite", or "Suite.part2" for a suite's second run), and sets hollowtap_tests_TESTS to those
# names for the files read after this one. A suite whose tests each need a process of their own (a
# report the product sends once per process, windows driven through the X server) registers its
# tests one by one under their own names.
# In a build for some tests only (HOLLOWTAP_TEST_FILTER), only the tests it matches are registered.
#
# Set before this file: hollowtap_tests_PROGRAM, hollowtap_tests_LIST, hollowtap_tests_PER_PROCESS,
# hollowtap_tests_OWN_PROCESS, hollowtap_tests_FILTER, hollowtap_tests_EXCLUDE.
set(hollowtap_tests_TESTS)
# The list is written when the program links; a tree whose program was linked before it ran several
# tests per process (scripts/test on a tree scripts/build made) lists it here, once.
if(NOT EXISTS "${hollowtap_tests_LIST}" AND EXISTS "${hollowtap_tests_PROGRAM}")
    set(TEST_PROGRAM "${hollowtap_tests_PROGRAM}")
    set(TEST_LIST "${hollowtap_tests_LIST}")
    include("${CMAKE_CURRENT_LIST_DIR}/list_tests.cmake")
endif()
if(NOT EXISTS "${hollowtap_tests_LIST}")
    # Not built yet: one test that fails, naming what is missing.
    add_test(hollowtap_tests_NOT_BUILT hollowtap_tests_NOT_BUILT)
    return()
endif()

file(STRINGS "${hollowtap_tests_LIST}" lines)
set(suites)
foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  +([^ ]+)$" AND suite)
        set(test "${suite}.${CMAKE_MATCH_1}")
        if(CMAKE_MATCH_1 MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
            continue() # run only when a test asks for them
        endif()
        if(hollowtap_tests_FILTER AND NOT test MATCHES "${hollowtap_tests_FILTER}")
            continue()
        endif()
        if(hollowtap_tests_EXCLUDE AND test MATCHES "${hollowtap_tests_EXCLUDE}")
            continue()
        endif()
        list(FIND suites "${suite}" known)
        if(known EQUAL -1)
            list(APPEND suites "${suite}")
        endif()
        list(APPEND "members_${suite}" "${test}")
    endif()
endforeach()

function(hollowtap_register name tests)
    list(JOIN tests ":" filter)
    add_test("${name}" "${hollowtap_tests_PROGRAM}" "--gtest_filter=${filter}")
    list(LENGTH tests count)
    # The longer runs start first, so that none is left alone at the end of a run.
    set_tests_properties("${name}" PROPERTIES TIMEOUT 1800 COST ${count})
    set(hollowtap_tests_TESTS ${hollowtap_tests_TESTS} "${name}" PARENT_SCOPE)
    set("hollowtap_tests_MEMBERS_${name}" "${tests}" PARENT_SCOPE)
endfunction()

foreach(suite IN LISTS suites)
    set(tests ${members_${suite}})
    if("${suite}." MATCHES "${hollowtap_tests_OWN_PROCESS}")
        foreach(test IN LISTS tests)
            hollowtap_register("${test}" "${test}")
        endforeach()
        continue()
    endif()
    list(LENGTH tests count)
    math(EXPR runs "(${count} + ${hollowtap_tests_PER_PROCESS} - 1) / ${hollowtap_tests_PER_PROCESS}")
    math(EXPR size "(${count} + ${runs} - 1) / ${runs}")
    set(start 0)
    set(part 1)
    while(start LESS count)
        list(SUBLIST tests ${start} ${size} run)
        if(runs EQUAL 1)
            hollowtap_register("${suite}" "${run}")
        else()
            hollowtap_register("${suite}.part${part}" "${run}")
        endif()
        math(EXPR start "${start} + ${size}")
        math(EXPR part "${part} + 1")
    endwhile()
endforeach()
