/*
 * Gives one-click recall of presets through a row of buttons. The strip copies the processor's
 * favourites into its buttons when built; a press then changes only the button's own name or loads
 * a preset, so edits reach the favourites only when the strip is destroyed. Each button also
 * listens to the processor and repaints on its change notices, which keeps the accent colour on
 * the slot whose preset is current. The processor is held weakly and checked before each use.
 */
#include "editor/PresetQuickLaunch.h"

#include "core/InternalPlugin.h"

namespace
{
constexpr int launchMargin = 4;
constexpr float markSize = 15.0f;
} // namespace

//==============================================================================
PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* shown) : processor (shown)
{
    if (processor != nullptr)
        processor->addListener (this);

    setRepaintsOnMouseActivity (true);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    // The weak reference is null if the processor was deleted first, and then there is no listener
    // list left to leave.
    if (processor != nullptr)
        processor->removeListener (this);
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (presetName.isNotEmpty())
    {
        // In a button 100 pixels wide, a press at x 76 empties the slot and one at 75 loads the
        // preset. Emptying needs no processor.
        if (e.x > getWidth() - clearZone)
            presetName.clear();
        else if (processor != nullptr)
            processor->loadPreset (presetName, false);
    }
    else if (processor != nullptr)
    {
        // Only a preset that is on disk can be recalled: one never saved (or whose file is gone)
        // leaves the slot free.
        if (const auto current = processor->getCurrentPresetName(); processor->getPresetFile (current).existsAsFile())
            presetName = current;

        // Asking for the list starts a refresh of the preset library when one is due.
        processor->getPresetsList();
    }

    repaint();
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    juce::MessageManager::callAsync ([button = juce::Component::SafePointer<PresetButton> (this)]
    {
        if (button != nullptr)
            button->repaint();
    });
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    refreshColors();

    const int w = getWidth(), h = getHeight();
    const bool filled = presetName.isNotEmpty();
    const bool over = isMouseOver();

    auto body = findColour (StyleSheet::edgeColorId);
    if (over)
        body = body.withMultipliedBrightness (1.5f);
    // The factors multiply, so a filled slot under the mouse is brightened by up to 1.8.
    if (filled)
        body = body.withMultipliedBrightness (1.2f);

    g.setColour (body);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), (float) (h / 4));

    const bool current = processor != nullptr && presetName == processor->getCurrentPresetName();
    g.setColour (findColour (current ? StyleSheet::accentColorId : StyleSheet::textColorId));
    g.drawText (filled ? presetName : juce::String (" - set - "), 10, 4, w - 35 - 4, h - 8,
                juce::Justification::centredLeft, true);

    // The same limit as in mouseDown, so on a filled slot the mark turns red just where a press
    // would clear it.
    const bool overMark = over && getMouseXYRelative().x > w - clearZone;
    g.setFont (markSize);
    g.setColour (filled && overMark ? juce::Colours::darkred : juce::Colours::lightgrey);
    g.drawText (filled ? "x" : "+",
                juce::Rectangle<int> (w - (int) markSize - 8, (int) ((float) h / 2.0f - markSize / 2.0f), (int) markSize, (int) markSize),
                juce::Justification::centred, false);

    paintShine (g, this);
}

//==============================================================================
PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* shown) : processor (shown)
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto* button = buttons.add (new PresetButton (shown));
        addAndMakeVisible (button);

        if (processor != nullptr)
            button->presetName = processor->getFavorite (i);
    }
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    // The names live in the buttons, so they must be read before the loop below deletes them. Slot
    // i goes back to favourite i, the index the constructor read it from.
    if (processor != nullptr)
        for (int i = 0; i < numSlots; ++i)
            processor->setFavorite (i, buttons[i]->presetName);

    for (int i = buttons.size(); --i >= 0;)
        buttons.remove (i);
}

int PresetQuickLaunch::visibleSlotsFor (int width) noexcept
{
    // 399 pixels give 4 slots, 750 give 7, and 1000 or more give all 10.
    return width < 400 ? 4 : juce::jmin (width / 100, numSlots);
}

void PresetQuickLaunch::resized()
{
    const int w = getWidth();
    const int shown = visibleSlotsFor (w);
    // Kept fractional so that rounding does not add up along the row: at 450 pixels a cell is
    // 110.5 wide and the four slots start at 4, 114, 225 and 335.
    const float cell = (float) (w - 2 * launchMargin) / (float) shown;

    for (int i = 0; i < numSlots; ++i)
    {
        // A hidden slot keeps its name, which the destructor still stores.
        buttons[i]->setVisible (i < shown);

        if (i < shown)
            buttons[i]->setBounds ((int) ((float) i * cell + (float) launchMargin), launchMargin, (int) cell, getHeight() - 2 * launchMargin);
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    refreshColors();

    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::panelColorId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleSheet::edgeColorId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}
