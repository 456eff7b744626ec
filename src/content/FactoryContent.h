#pragma once

#include "content/RoomImpulse.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** The presets that ship with the product and their impulse responses, all made here: the
    responses are rendered from room models (RoomImpulse), and the `.fx` files are written by the
    product's own preset saving, so they carry exactly what a user's save would.

    The setup step installs both into the machine's folders, which every user of the machine reads:
    the presets below the factory preset folder, the responses below the factory downloads folder
    at the path their asset link maps to below a user's downloads folder ("API/Media/1/Hollowtap" /
    name + ".wav"), where the asset lookup finds them when the user has no copy of their own.

    Threads: the message thread (writing the presets builds a processor). */
struct FactoryContent
{
    struct Preset
    {
        juce::String name;
        juce::String pack;
        int assetId = -1;
        RoomSpec room;
        std::vector<std::pair<juce::String, float>> parameters; // display name and plain value
    };

    /** The factory presets, the default preset first. */
    static const std::vector<Preset>& presets();

    /** "Brickyard Underpass", which a fresh processor loads. */
    static juce::String defaultPresetName();

    /** The service address of a preset's response: the service base address followed by
        "API/Media/1/Hollowtap/" and the escaped name with ".wav". */
    static juce::URL responseAddress (const juce::String& presetName);

    /** Where the responses land for the current roots: factoryDownloadsDir() / "API" / "Media" /
        "1" / "Hollowtap". */
    static juce::File responseFolder();

    /** Renders every response into folder / name + ".wav". */
    static juce::Result writeResponses (const juce::File& folder);

    /** Writes every preset into presetsRoot / "Hollowtap" / pack / name + ".fx" through the
        product's own save. The processor that saves them runs under scratch folders of its own, so
        nothing of the calling process's folders is read or changed on the way. */
    static juce::Result writePresets (const juce::File& presetsRoot);

    /** writePresets into factoryPresetDir() and writeResponses into responseFolder(). */
    static juce::Result install();
};
