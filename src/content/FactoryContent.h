#pragma once

#include "content/RoomImpulse.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** The presets that ship with the product and their impulse responses, all made here: the
    responses are rendered from room models (RoomImpulse), and the `.fx` files are written by the
    product's own preset saving, so they carry exactly what a user's save would.

    Each preset also has a picture of its room and each pack its artwork (RoomPicture), drawn from
    the same room descriptions, which the panel and the browser show when the service has given none.

    The setup step installs them into the machine's folders, which every user of the machine reads:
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

    /** The names of the factory packs, in the order of their first presets. */
    static juce::StringArray packs();

    /** A preset's picture is as large as the product panel at its default size; a pack's artwork
        is square, twice the tallest pack tile, so it stays sharp on a larger screen. */
    static constexpr int pictureWidth = 920, pictureHeight = 460, packArtworkSize = 400;

    /** The preset's name without its spaces, with ".png": the name the product panel looks for. */
    static juce::String pictureFileName (const juce::String& presetName);

    /** Where the presets' pictures land for the current roots: factoryDownloadsDir() / "API" /
        "Media" / "30" / "Hollowtap", the machine's counterpart of the user's local space pictures. */
    static juce::File pictureFolder();

    /** Where the packs' artwork lands: factoryDownloadsDir() / "API" / "Media" / "Packs" /
        "Hollowtap", a file per pack named after it with ".png". */
    static juce::File packArtworkFolder();

    /** Draws every preset's room (RoomPicture, at eye level) into folder / pictureFileName. */
    static juce::Result writePictures (const juce::File& folder);

    /** Draws every pack's artwork (its first preset's room, from higher up) into folder / pack + ".png". */
    static juce::Result writePackArtwork (const juce::File& folder);

    /** Renders every response into folder / name + ".wav". */
    static juce::Result writeResponses (const juce::File& folder);

    /** Writes every preset into presetsRoot / "Hollowtap" / pack / name + ".fx" through the
        product's own save. The processor that saves them runs under scratch folders of its own, so
        nothing of the calling process's folders is read or changed on the way. */
    static juce::Result writePresets (const juce::File& presetsRoot);

    /** writePresets into factoryPresetDir(), writeResponses into responseFolder(), and the
        pictures and the packs' artwork into their folders. */
    static juce::Result install();
};
