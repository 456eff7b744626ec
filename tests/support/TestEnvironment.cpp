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

void pointServiceAtClosedPort()
{
    // Nothing listens on the discard port of the loopback address: a web client that no test
    // pointed at its own stand-in fails at once, on this machine, instead of reaching the built-in
    // address. Tests that speak to a stand-in set the variable themselves.
    if (std::getenv ("HOLLOWTAP_SERVICE_URL") == nullptr)
        setenv ("HOLLOWTAP_SERVICE_URL", "http://127.0.0.1:9/", 1);

    // curl honours proxy variables; the loopback address must never go through one.
    for (const char* name : { "no_proxy", "NO_PROXY" })
    {
        const juce::String existing (std::getenv (name) != nullptr ? std::getenv (name) : "");
        const auto value = existing.isEmpty() ? juce::String ("127.0.0.1,localhost") : existing + ",127.0.0.1,localhost";
        setenv (name, value.toRawUTF8(), 1);
    }
}

void useDisplayGivenByCtest()
{
    // ctest names each group a test was given: CTEST_RESOURCE_GROUP_<i> holds the resource's name
    // and CTEST_RESOURCE_GROUP_<i>_DISPLAY the grant, "id:<display number>,slots:1".
    const auto* count = std::getenv ("CTEST_RESOURCE_GROUP_COUNT");
    for (int group = 0; count != nullptr && group < juce::String (count).getIntValue(); ++group)
    {
        const juce::String prefix ("CTEST_RESOURCE_GROUP_" + juce::String (group));
        const auto* name = std::getenv (prefix.toRawUTF8());
        const auto* grant = std::getenv ((prefix + "_DISPLAY").toRawUTF8());
        if (name == nullptr || juce::String (name) != "display" || grant == nullptr)
            continue;

        const auto id = juce::String (grant).fromFirstOccurrenceOf ("id:", false, false).upToFirstOccurrenceOf (",", false, false);
        if (id.isNotEmpty() && id.containsOnly ("0123456789"))
            setenv ("DISPLAY", (":" + id).toRawUTF8(), 1);
    }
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
