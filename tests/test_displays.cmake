# Read by ctest after the discovered tests. Every test asks for a display of its own, which ctest
# hands out from the pool that scripts/with-displays starts, so no window, pointer or keyboard of one
# test meets another's. The tests that drive windows through the X server still take one lock: their
# waits for the window manager are sized for a machine where no other such test runs.
foreach(test IN LISTS hollowtap_tests_TESTS)
    set_tests_properties("${test}" PROPERTIES RESOURCE_GROUPS "display:1")
    # (A test that runs several in one process lists them in hollowtap_tests_MEMBERS_<its name>.)
    if(test MATCHES "OnDesktop\\.|OnDesktop$|ManagePluginsOpensAnotherListWindow"
       OR "${hollowtap_tests_MEMBERS_${test}}" MATCHES "ManagePluginsOpensAnotherListWindow")
        # They run one at a time, so they start first, beside the rest, rather than one by one at the
        # end of a run.
        set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK desktop COST 1000)
    endif()
endforeach()
