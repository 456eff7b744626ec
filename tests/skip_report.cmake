# Read by ctest after the registered tests. A test process that skipped tests and failed none exits
# with 77 (tests/main.cpp), which ctest reports as a skip, for a run of several tests too. The runs of
# several tests set no output pattern for skips: in ctest a matching skip pattern wins over a failed
# exit code, so a run in which one test skipped and another failed, or a sanitizer reported, would
# show as skipped. (The discovered tests of a build with one test per process keep the pattern
# gtest_discover_tests gives them, which ctest cannot take back: a process of one skipped test has not
# failed, and that build has no sanitizer.)
foreach(test IN LISTS hollowtap_tests_TESTS)
    set_tests_properties("${test}" PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
