#include "content/FactoryContent.h"

#include "content/RoomPicture.h"

#include "core/AtomicFileWriter.h"
#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "engine/Hollowtap.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetFolders.h"
#include "services/PresetLibrary.h"

#include <algorithm>

namespace
{
using Parameters = std::vector<std::pair<juce::String, float>>;

/** Mix in percent, Push and the band gains in dB, the pre-delay in ms. The response reaches the
    chain normalised to an energy far below a signal's (a long tail spreads it thin), and the mix
    weighs the wet path twice: each room's Push lifts its wet path back near the dry level, and its
    Mix leaves the tail plainly heard once a sound stops, the shorter rooms wetter. */
/** Waits, within a generous ceiling, until the processor's load/save thread is idle. */
bool waitWhileLoadingOrSaving (const HollowtapProcessor& processor)
{
    constexpr juce::int64 ceilingMs = 120000;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (processor.isLoadingOrSaving())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > ceilingMs)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

Parameters parameters (float mixPercent, float push, float preDelayMs, float hi, float midHi, float mid, float lo)
{
    return { { "Mix", mixPercent }, { "Push", push }, { "PreDelay", preDelayMs }, { "Hi", hi },
             { "Mid Hi", midHi }, { "Mid", mid }, { "Lo", lo }, { "Out", 0.0f } };
}
} // namespace

const std::vector<FactoryContent::Preset>& FactoryContent::presets()
{
    // Rooms: width, depth, height (m); source; listener; absorption low, mid, high; noise seed;
    // the materials of the walls, floor and ceiling; the light.
    using M = RoomSpec::Material;
    using L = RoomSpec::Light::Kind;
    static const std::vector<Preset> list {
        { "Brickyard Underpass", "Core", 7101,
          { 24.0, 6.0, 4.5, { 4.0, 3.0, 1.5 }, { 11.0, 2.5, 1.7 }, { 0.11, 0.12, 0.18 }, 0x4272696b,
            { M::brick, M::concrete, M::concrete }, { L::lamps, 0.85, 0.55 } },
          parameters (45.0f, 9.0f, 12.0f, -3.0f, -1.5f, 0.0f, 0.0f) },
        { "Cellar Vault", "Core", 7102,
          { 9.0, 6.0, 3.0, { 2.0, 2.0, 1.2 }, { 6.0, 4.0, 1.6 }, { 0.09, 0.11, 0.16 }, 0x43656c6c,
            { M::stone, M::stone, M::stone }, { L::lamps, 0.7, 0.4 } },
          parameters (45.0f, 12.0f, 4.0f, -1.0f, 0.0f, 0.0f, -2.0f) },
        { "Glass Atrium", "Core", 7103,
          { 15.0, 12.0, 10.0, { 4.0, 4.0, 1.5 }, { 10.0, 8.0, 1.7 }, { 0.19, 0.21, 0.27 }, 0x476c6173,
            { M::glass, M::stone, M::glass }, { L::skylight, 0.3, 0.9 } },
          parameters (50.0f, 9.0f, 25.0f, 1.5f, 0.0f, 0.0f, -1.0f) },
        { "Timber Loft", "Core", 7104,
          { 10.0, 7.0, 3.5, { 3.0, 3.0, 1.4 }, { 7.0, 4.5, 1.6 }, { 0.28, 0.22, 0.30 }, 0x54696d62,
            { M::timber, M::timber, M::timber }, { L::windows, 0.65, 0.75 } },
          parameters (60.0f, 12.0f, 8.0f, -4.0f, -2.0f, 0.0f, 0.0f) },
    };

    return list;
}

juce::String FactoryContent::defaultPresetName()
{
    return "Brickyard Underpass";
}

juce::URL FactoryContent::responseAddress (const juce::String& presetName)
{
    // A link must name a host for its path to map to the local file; with no service configured the
    // responses still live where a download would put them, under a host of the machine itself.
    auto service = ServiceConfig::serviceAddress();
    if (service.isEmpty())
        service = "https://localhost/";

    return juce::URL (service + "API/Media/1/Hollowtap/" + juce::URL::addEscapeChars (presetName, false) + ".wav");
}

juce::File FactoryContent::responseFolder()
{
    return factoryDownloadsDir().getChildFile ("API").getChildFile ("Media").getChildFile ("1").getChildFile ("Hollowtap");
}

juce::Result FactoryContent::writeResponses (const juce::File& folder)
{
    for (const auto& preset : presets())
    {
        const auto response = RoomImpulse::render (preset.room);

        if (response.getNumSamples() == 0)
            return juce::Result::fail ("The room of \"" + preset.name + "\" does not fit in "
                                       + juce::String (RoomImpulse::maxSeconds) + " s");

        if (const auto written = RoomImpulse::writeWav (response, folder.getChildFile (preset.name + ".wav")); written.failed())
            return written;
    }

    return juce::Result::ok();
}

juce::StringArray FactoryContent::packs()
{
    juce::StringArray names;

    for (const auto& preset : presets())
        names.addIfNotAlreadyThere (preset.pack);

    return names;
}

juce::String FactoryContent::pictureFileName (const juce::String& presetName)
{
    return presetName.removeCharacters (" ") + ".png";
}

juce::File FactoryContent::pictureFolder()
{
    return factoryMediaDirectory().getChildFile ("30").getChildFile ("Hollowtap");
}

juce::File FactoryContent::packArtworkFolder()
{
    return factoryMediaDirectory().getChildFile ("Packs").getChildFile ("Hollowtap");
}

juce::Result FactoryContent::writePictures (const juce::File& folder)
{
    for (const auto& preset : presets())
    {
        const auto picture = RoomPicture::render (preset.room, pictureWidth, pictureHeight, RoomPicture::View::eyeLevel);

        if (const auto written = RoomPicture::writePng (picture, folder.getChildFile (pictureFileName (preset.name))); written.failed())
            return written;
    }

    return juce::Result::ok();
}

juce::Result FactoryContent::writePackArtwork (const juce::File& folder)
{
    // A pack is shown by the space of its first preset, seen from higher up.
    for (const auto& pack : packs())
    {
        const auto first = std::find_if (presets().begin(), presets().end(), [&pack] (const Preset& p) { return p.pack == pack; });
        const auto picture = RoomPicture::render (first->room, packArtworkSize, packArtworkSize, RoomPicture::View::raised);

        if (const auto written = RoomPicture::writePng (picture, folder.getChildFile (pack + ".png")); written.failed())
            return written;
    }

    return juce::Result::ok();
}

juce::Result FactoryContent::writePresets (const juce::File& presetsRoot)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("hollowtap-factory-" + juce::Uuid().toDashedString());
    auto result = juce::Result::ok();

    {
        const FolderRoots::ScopedOverride roots ({ scratch.getChildFile ("user"), scratch.getChildFile ("machine"),
                                                   scratch.getChildFile ("desktop") });
        HollowtapProcessor processor;
        auto& library = processor.getPresetLibrary();

        // A new processor reads its settings on its own thread, and a save is refused meanwhile; on
        // a loaded machine that read can outlast the moment the first preset is ready to save.
        if (! waitWhileLoadingOrSaving (processor))
            result = juce::Result::fail ("The processor that writes the factory presets did not finish loading its settings");

        for (const auto& preset : presets())
        {
            if (result.failed())
                break;

            library.clearMeta();
            auto meta = processor.meta;
            meta.setProperty ("name", preset.name, nullptr);
            meta.setProperty ("pack", preset.pack, nullptr);

            auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
            asset.setProperty ("id", preset.assetId, nullptr);
            asset.setProperty ("name", preset.name, nullptr);
            asset.setProperty ("download_link", responseAddress (preset.name).toString (false), nullptr);

            for (const auto& [parameter, value] : preset.parameters)
                processor.setParameterByName (parameter, value);

            // The file a save would write, written straight into the factory folder: a save through
            // the user's folders and back would meet whatever else of this process watches them.
            PresetLibrary::CurrentPreset described;

            if (result = library.describeCurrentPreset (described); result.failed())
                break;

            const auto target = presetsRoot.getChildFile (processor.getName()).getChildFile (preset.pack).getChildFile (preset.name + ".fx");

            if (result = PresetFile::write (target, described.tree); result.failed())
                break;
        }
    }

    scratch.deleteRecursively();
    return result;
}

juce::Result FactoryContent::install()
{
    // Both folders are named before writePresets points the roots elsewhere for its processor.
    const auto presetsRoot = factoryPresetDir();
    const auto responses = responseFolder();

    if (auto written = writeResponses (responses); written.failed())
        return written;

    if (auto written = writePictures (pictureFolder()); written.failed())
        return written;

    if (auto written = writePackArtwork (packArtworkFolder()); written.failed())
        return written;

    return writePresets (presetsRoot);
}
