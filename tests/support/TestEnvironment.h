#pragma once

#include <juce_core/juce_core.h>

namespace hollowtap::test
{
/** Points HOLLOWTAP_USER_DATA_ROOT, HOLLOWTAP_MACHINE_DATA_ROOT and HOLLOWTAP_DESKTOP_DIR at a fresh
    scratch folder (unless the caller already set them). Call before anything reads them. */
void redirectRootsToScratch();

/** Points HOLLOWTAP_SERVICE_URL at a closed loopback port unless it is set, and keeps 127.0.0.1
    and localhost off any proxy. Call before anything reads them. */
void pointServiceAtClosedPort();

/** Points DISPLAY at the X server ctest handed this test from its pool ("display" resource group),
    so no other test's windows, pointer or keyboard share it. Without one, DISPLAY stays as it is. */
void useDisplayGivenByCtest();

/** The scratch folder of this test process. */
juce::File scratchRoot();

void removeScratch();

/** The built plug-in bundle (folder) and its shared object. */
juce::File builtBundle();
juce::File builtBundleSharedObject();
juce::File hostTool();
} // namespace hollowtap::test
