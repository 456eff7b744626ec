#include "support/TestEnvironment.h"

#include <cstdlib>
#include <unistd.h>

namespace hollowtap::test
{
namespace
{
juce::File& scratch()
{
    static juce::File folder;
    return folder;
}

void setIfUnset (const char* name, const juce::File& folder)
{
    if (std::getenv (name) == nullptr)
        setenv (name, folder.getFullPathName().toRawUTF8(), 1);
}
} // namespace

void redirectRootsToScratch()
{
    auto& folder = scratch();
    // ctest runs many test processes at once: a name of their own keeps one from sharing (and
    // deleting) another's scratch folder.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("hollowtap-test-" + juce::String (getpid()) + "-" + juce::Uuid().toDashedString());
    folder.createDirectory();

    setIfUnset ("HOLLOWTAP_USER_DATA_ROOT", folder.getChildFile ("user"));
    setIfUnset ("HOLLOWTAP_MACHINE_DATA_ROOT", folder.getChildFile ("machine"));
    setIfUnset ("HOLLOWTAP_DESKTOP_DIR", folder.getChildFile ("desktop"));
}

juce::File scratchRoot() { return scratch(); }

void removeScratch()
{
    if (scratch().isDirectory())
        scratch().deleteRecursively();
}

juce::File builtBundleSharedObject() { return juce::File (HOLLOWTAP_TEST_BUNDLE_SO); }

juce::File builtBundle()
{
    // <bundle>.vst3/Contents/x86_64-linux/<name>.so
    return builtBundleSharedObject().getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File hostTool() { return juce::File (HOLLOWTAP_TEST_HOST_TOOL); }
} // namespace hollowtap::test
