/*
 * Builds the popup menus of a parameter and carries out the chosen result. Choices travel as plain
 * integer codes: addParamMenuItems puts them into the menu, midiParamMenuCallback filters them and
 * hands the rest to a ParamMenuDispatcher. FreqGraphMenuCallback comes before that for a merged
 * menu of two parameters and takes off the offset that tells them apart. The modulation mixer is
 * opened through the shared set behind paramMenuWindows, so its function must be installed before
 * the item has an effect.
 */
#include "ui/ParamMenus.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/ParamMenuDispatcher.h"
#include "core/Quantization.h"
#include "ui/Contrast.h"
#include "ui/Style.h"

//==============================================================================
CustomMenuItem::CustomMenuItem (const juce::DrawablePath* source, const juce::String& t, int isTicked)
    : text (t), ticked (isTicked != 0)
{
    if (source != nullptr)
    {
        icon.setPath (source->getPath());
        icon.setFill (source->getFill());
        icon.setStrokeFill (source->getStrokeFill());
    }
    icon.setStrokeThickness (1.0f);
}

void CustomMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 100;
    idealHeight = 25;
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const juce::Rectangle<int> row (2, 2, W - 4, H - 4);
    const auto edge = findColour (StyleSheet::strongEdgeColorId);

    // What the row's words lie on: the middle of the menu's face, with the row's own fills over it.
    auto under = findColour (StyleSheet::panelColorId).interpolatedWith (findColour (StyleSheet::backgroundColorId).darker (0.4f), 0.5f)
                     .withAlpha (1.0f);

    // Each fill painted here is also laid over "under", in the same order. A row that is both
    // hovered and ticked is thus judged with both tints, and a new fill needs its own overlay or
    // the text colour is chosen for the wrong background.
    if (isMouseOverOrDragging (true) || isItemHighlighted())
    {
        g.setColour (edge.withAlpha (0.5f));
        g.fillRect (row);
        under = under.overlaidWith (edge.withAlpha (0.5f));
    }
    if (ticked)
    {
        g.setColour (edge.withRotatedHue (0.15f).withAlpha (0.5f));
        g.fillRect (row);
        under = under.overlaidWith (edge.withRotatedHue (0.15f).withAlpha (0.5f));
    }

    if (text.isNotEmpty())
    {
        // The icon is a square inset by 6 pixels and the text starts at x = H. In a row 25 high
        // the icon is 13 wide, ends at x = 19, and the text begins at 25.
        const auto s = static_cast<float> (juce::jmax (H - 12, 0));
        icon.drawWithin (g, { 6.0f, 6.0f, s, s }, juce::RectanglePlacement::centred, 1.0f);
        g.setColour (Contrast::readableOn (findColour (StyleSheet::textColorId), { under }));
        g.drawText (text, juce::Rectangle<int> (H, 0, W - H, H), juce::Justification::centredLeft, true);
    }
    else
    {
        // Without text the icon fills the row and gives up its proportions: 80 by 19 pixels in a
        // row of 100 by 25. The jmax calls keep a tiny row from giving a negative size.
        icon.drawWithin (g, juce::Rectangle<float> (10.0f, 3.0f, static_cast<float> (juce::jmax (W - 20, 0)),
                                                    static_cast<float> (juce::jmax (H - 6, 0))),
                         juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}

//==============================================================================
juce::PopupMenu Q_Functions::getMenu (int current, bool pitch)
{
    juce::PopupMenu menu;
    for (const auto& item : getMenuItems (current, pitch))
        menu.addItem (item.resultCode, item.text, true, item.ticked);
    return menu;
}

std::unique_ptr<juce::Drawable> paramMenuIcon (Icon icon)
{
    // The menu takes ownership of the icon it is given, so it gets a copy and the look and feel
    // keeps its own.
    if (auto* drawable = findIcon (icon))
        return drawable->createCopy();
    return nullptr;
}

void addParamInfoItems (juce::PopupMenu& menu, MidiParam& p)
{
    const auto id = p.getIdentifier().toString();
    const auto& current = p.getCurrentRange();
    const auto& full = p.getMaxRange();

    menu.addItem (1111, p.getName (10) + "(" + (id.isEmpty() ? juce::String ("invalid") : id) + ")");
    menu.addItem (1112, "range: [" + juce::String (current.start) + " " + juce::String (current.end) + "] / ["
                            + juce::String (full.start) + " " + juce::String (full.end) + "]");
    menu.addItem (1113, "units: " + p.getUnits());
    menu.addItem (1114, "skew: " + juce::String (p.getNormalisableRange().skew));
    menu.addItem (1115, "val: " + juce::String (p.getParamValue()) + " Prop: " + juce::String (p.getValue()));
    menu.addItem (1116, "enabled: " + juce::String (p.isEnabled() ? 1 : 0));
}

void addParamMenuItems (juce::PopupMenu& menu, MidiParam& p)
{
    menu.addSubMenu ("Midi Learn", p.getMidiLearnMenu(), true, paramMenuIcon (Icon::keyboard));

    // A parameter without this object gets no quantisation or key items; the other items are still
    // added.
    if (auto* object = p.getParam())
    {
        const auto beatProps = object->getQProps (QuantizeType::beat);
        const auto pitchProps = object->getQProps (QuantizeType::pitch);
        const bool beat = beatProps.available, pitch = pitchProps.available;

        // The title names the kind only when both kinds are offered. With one available it reads
        // "Quantization", with two "Beat Quantization" and "Pitch Quantization".
        if (beat)
            menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization", Q_Functions::getMenu (object->getBeatGrid(), false),
                             true, paramMenuIcon (Icon::grid));
        if (pitch)
        {
            menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization", Q_Functions::getMenu (object->getPitchScale(), true),
                             true, paramMenuIcon (Icon::grid));
            if (pitchProps.keySelectable)
            {
                juce::PopupMenu keys;
                for (const auto& item : Q_Functions::getBaseKeyMenuItems (object->getQKey()))
                {
                    // Base key codes count from 60000, and the offset also sets the tint: code
                    // 60003 gives k = 3 and a hue turned by 0.06.
                    const auto k = item.resultCode - 60000;
                    keys.addColouredItem (item.resultCode, item.text,
                                          juce::Colours::lightblue.withRotatedHue (0.02f * static_cast<float> (k)), true,
                                          item.ticked);
                }
                menu.addSubMenu ("Base Key", keys);
            }
        }
    }

    menu.addCustomItem (11, std::make_unique<CustomMenuItem> (findIcon (Icon::chart), "Mix Mods", 0), nullptr, "Mods");

    // "Crossfade" has nine letters, so the limit of ten does not cut it. Both branches give code
    // 12, so only the wording and look differ and the result is handled alike.
    if (p.getName (10).equalsIgnoreCase ("Crossfade"))
        menu.addItem (12, "Hamster Style (inverted)", true, p.isOrientationInverted());
    else
        menu.addCustomItem (12, std::make_unique<CustomMenuItem> (findIcon (Icon::swap), "Invert", p.isOrientationInverted() ? 1 : 0),
                            nullptr, "Invert");
}

juce::PopupMenu getMidiParamMenu (MidiParam* p, bool)
{
    juce::PopupMenu menu;
    if (p != nullptr)
        addParamMenuItems (menu, *p);
    return menu;
}

void midiParamMenuCallback (int result, MidiParam* p, juce::Component* c)
{
    // A popup menu that is dismissed without a choice reports 0.
    if (result <= 0 || p == nullptr)
        return;

    // The generic menu offers neither the range editor nor links.
    const auto kind = decodeParamMenuCode (result).kind;
    if (kind == ParamMenuCommand::Kind::openRangeEditor || kind == ParamMenuCommand::Kind::linkToParam)
        return;

    ParamMenuDispatcher dispatcher;
    // The lambda holds a SafePointer, so a component deleted before the call is skipped instead of
    // being used.
    juce::Component::SafePointer<juce::Component> target (c);
    dispatcher.openModMixer = [target] (MidiParam& mp) {
        if (auto* component = target.getComponent(); component != nullptr && paramMenuWindows().openModMixer)
            paramMenuWindows().openModMixer (mp, component, true);
    };
    dispatcher.dispatch (result, p);
}

void FreqGraphMenuCallback (int result, juce::Component* graph, const juce::WeakReference<MidiParam>& first,
                            const juce::WeakReference<MidiParam>& second)
{
    // The offsets lie above every code a parameter menu gives (mappings reach 100000 and more), so
    // no item of the first menu arrives as one of the second.
    constexpr int firstOffset = 1000000, secondOffset = 2000000;

    // For example, 1000011 runs code 11 on the first parameter and 2000012 runs code 12 on the
    // second. Anything below 1000000, such as the 0 of a dismissed menu, matches neither branch.
    if (result >= firstOffset && result < secondOffset)
    {
        if (auto* p = first.get())
            midiParamMenuCallback (result - firstOffset, p, graph);
    }
    else if (result >= secondOffset)
    {
        if (auto* p = second.get())
            midiParamMenuCallback (result - secondOffset, p, graph);
    }
}

juce::Point<int> modMixerPosition (juce::Rectangle<int> target, juce::Point<int> size, bool atMouse, juce::Point<int> mouse,
                                   juce::Rectangle<int> monitor) noexcept
{
    // At the mouse the position is not kept within the monitor; target, size and monitor play no
    // part.
    if (atMouse)
        return mouse.translated (0, 2);

    // A target at x = 100, 81 wide, with a mixer 200 wide gives 100 + 40 - 100 = 40.
    const int x = target.getX() + target.getWidth() / 2 - size.x / 2;
    const int y = target.getBottom() + 2;
    // The inner jmax keeps the upper limit from falling below the lower one, which jlimit
    // requires. A mixer 1000 wide on a monitor from 0 to 800 gets the limits 0 and 0, so its left
    // edge stays visible and the right one runs off.
    return { juce::jlimit (monitor.getX(), juce::jmax (monitor.getX(), monitor.getRight() - size.x), x),
             juce::jlimit (monitor.getY(), juce::jmax (monitor.getY(), monitor.getBottom() - size.y), y) };
}

ParamMenuWindows& paramMenuWindows()
{
    // Created on the first call and shared by later ones, so what is installed through one
    // reference is seen by the menu callbacks.
    static ParamMenuWindows windows;
    return windows;
}
