# Read by ctest after the discovered tests. ctest runs tests in parallel on one X server: the tests
# that put windows on it take one lock, so no two of them meet there.
foreach(test IN LISTS hollowtap_tests_TESTS)
    if(test MATCHES "OnDesktop\\.|ManagePluginsOpensAnotherListWindow")
        set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK desktop)
    endif()
endforeach()
