# Read by ctest after the discovered tests in the sanitizer builds, which turn the framework's leak
# detector on. It reports at the end of the process, through the assertion log of
# juce_LeakedObjectDetector.h (objects still alive, or deleted twice): that report fails the test
# whatever the process's exit code.
foreach(test IN LISTS hollowtap_tests_TESTS)
    set_tests_properties("${test}" PROPERTIES FAIL_REGULAR_EXPRESSION "juce_LeakedObjectDetector\\.h")
endforeach()
