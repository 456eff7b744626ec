#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MidiParam;
class ObjectWithParamArray;

/** Fixed result codes of a parameter's context menu. The link (30000 + index), scale (40000 + mask),
    grid (50000 + grid) and key (60000 + key) families and the learn menu's mapped items (100000 +
    index) lie above them. */
namespace ParamMenuCodes
{
inline constexpr int openModMixer = 11;
inline constexpr int toggleInvert = 12;
inline constexpr int openRangeEditor = 13;
} // namespace ParamMenuCodes

/** What a parameter menu result asks for. */
struct ParamMenuCommand
{
    enum class Kind
    {
        none,            // 0, cancelled or unknown
        mapNextMidi,     // 221
        clearMidiMap,    // 222
        openModMixer,    // 11
        toggleInvert,    // 12
        openRangeEditor, // 13
        linkToParam,     // 30000 + index; argument = index
        quantization,    // 40000..69999; the value object decodes it
        mappedMidiItem   // a learn-menu mapping, shown for information; argument = mapping index
    };

    Kind kind = Kind::none;
    int argument = 0;

    bool operator== (const ParamMenuCommand&) const = default;
};

/** Decodes a result code without touching anything. */
ParamMenuCommand decodeParamMenuCode (int resultCode) noexcept;

/** Carries out a parameter menu's result for one parameter. The widgets that own the menus supply the
    two windows (modulation mixer, range editor) and the list a link refers to. Message thread. */
class ParamMenuDispatcher
{
public:
    std::function<void (MidiParam&)> openModMixer;
    std::function<void (MidiParam&)> openRangeEditor;

    /** The list whose parameter i a link code 30000 + i refers to; null refuses link codes. */
    ObjectWithParamArray* linkableParams = nullptr;

    /** True when the code was one this dispatcher answers (including the information-only mapped
        items). Nothing for codes of 0 or less or a null parameter. A link to an index outside the list
        is refused, since no menu offers one. */
    bool dispatch (int resultCode, MidiParam* param) const;
};
