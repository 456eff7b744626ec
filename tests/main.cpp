#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include "support/TestEnvironment.h"
#include "support/XTestDisplay.h"

// Every test process gets scratch roots for the user's and the machine's folders before anything
// reads them, so no test ever writes under the real home or machine folders, and a web service
// address on the loopback address, so no test ever reaches the network. Under ctest each also gets an
// X server of its own, and X errors that do not end it.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    hollowtap::test::useDisplayGivenByCtest();
    hollowtap::test::surviveXErrors();
    hollowtap::test::redirectRootsToScratch();
    hollowtap::test::pointServiceAtClosedPort();

    juce::ScopedJuceInitialiser_GUI juce;

    // Making the desktop starts a helper process for the theme, whose pipe the framework then closes
    // twice: a file another thread opened in between would be closed under it. Made here, while the
    // process has no other thread, as the plug-in makes it before it starts threads of its own.
    juce::Desktop::getInstance();

    const int result = RUN_ALL_TESTS();
    hollowtap::test::removeScratch();
    return result;
}
