#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class ObjectWithParamArray;

/** Result codes of the link menu: base + the index of the parameter to link to. */
namespace ParamLinkMenuCodes
{
inline constexpr int linkBase = 30000;
inline constexpr int linkSpan = 10000;
} // namespace ParamLinkMenuCodes

/** Mix-in of the parameter-bound widgets that can re-link their parameter to one of a list's: holds the
    list (null: no link menu) and builds the link menu. Message thread. */
class ParamLinkableComponent
{
public:
    virtual ~ParamLinkableComponent() = default;

    void setLinkableParams (ObjectWithParamArray* list) noexcept { linkableParams = list; }
    ObjectWithParamArray* getLinkableParams() const noexcept { return linkableParams; }

    /** One item 30000 + i per parameter of the list, ticked where it shares current's value object.
        For a processor the items carry the host parameters' names, grouped under section headers and
        tinted per group; for any other list the display names. Unnamed parameters are left out. */
    juce::PopupMenu getParamMenu (MidiParam* current) const;

    /** The colour the link menu tints its groups from: the look and feel's colour 10006, or a fixed
        stand-in while the default look and feel does not define it. */
    static juce::Colour getGroupBaseColour();

protected:
    ObjectWithParamArray* linkableParams = nullptr;
};
