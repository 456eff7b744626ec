# Read by ctest after the discovered tests. Every test asks for a display of its own, which ctest
# hands out from the pool that scripts/with-displays starts. A run without that pool (ctest given no
# resource file) has one X server for all: there the tests that put windows on it take one lock.
foreach(test IN LISTS hollowtap_tests_TESTS)
    set_tests_properties("${test}" PROPERTIES RESOURCE_GROUPS "display:1")
    if(NOT DEFINED ENV{HOLLOWTAP_TEST_DISPLAYS} AND test MATCHES "OnDesktop\\.|ManagePluginsOpensAnotherListWindow")
        set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK desktop)
    endif()
endforeach()
