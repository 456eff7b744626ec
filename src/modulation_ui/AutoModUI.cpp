/*
 * Builds the page of kind buttons that fills an empty modulator slot, and holds the modulator
 * reference for the other editors. The constructor makes one button per table row, and each click
 * leads to chooseKind, which climbs from the editor to its row, takes the row's processor and
 * finds the slot by the modulator's identity. Since the slot is looked up at the click, a slot
 * that has moved is still the one replaced. Sizes flow the other way, from the grid to the buttons
 * to the icon area.
 */
#include "modulation_ui/AutoModUI.h"

#include "core/InternalPlugin.h"
#include "modulation_ui/ModControllerUI.h"
#include "ui/Style.h"

AutoModUI::AutoModUI (AutoMod& mod) : autoMod (&mod) {}

AutoModUI::~AutoModUI() = default;

//==============================================================================
BlankModUI::ModTypeSelector::ModTypeSelector (const juce::String& text, AutoMod::MOD_TYPE k)
    : juce::TextButton (text), kind (k)
{
    setName (text);
    // The fill is transparent and only the stroke has a colour, so the icon shows as an outline.
    icon.setPath (AutoMod::getIconFor (kind));
    icon.setFill (juce::Colours::transparentBlack);
    icon.setStrokeFill (juce::Colours::lightgrey);
    icon.setStrokeThickness (2.0f);
}

// Both sizes stop at zero, so a tiny button gives an empty area and not a negative one. A 60 x 60
// button gives x 6, y 26, width 48 and height 28.
juce::Rectangle<int> BlankModUI::ModTypeSelector::iconArea (int w, int h) noexcept
{
    return { 6, 6 + h / 3, juce::jmax (w - 12, 0), juce::jmax (h - h / 3 - 12, 0) };
}

void BlankModUI::ModTypeSelector::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 20 || h < 20)
        return;

    g.setColour (findColour (StyleSheet::panelColorId, true));
    g.fillRect (getLocalBounds().reduced (2));

    g.setColour (findColour (StyleSheet::textColorId, true));
    // The font takes 60% of the text's third, within 9 to 16: a 60 pixel high button gives 12.
    g.setFont (themeFont (juce::jlimit (9.0f, 16.0f, (float) (h / 3) * 0.6f)));
    g.drawText (getButtonText().toUpperCase(), 0, 0, w, h / 3, juce::Justification::centred, true);

    const auto area = iconArea (w, h);
    g.setColour (juce::Colours::darkgrey);
    g.fillRect (area);

    if (! icon.getPath().isEmpty() && ! area.isEmpty())
    {
        const auto bounds = icon.getDrawableBounds();
        const auto inner = area.toFloat().reduced (3.0f);
        // Scaled down to fit, never up: a small icon keeps its drawn size.
        const float scale = juce::jmin (1.0f, inner.getWidth() / juce::jmax (1.0f, bounds.getWidth()),
                                        inner.getHeight() / juce::jmax (1.0f, bounds.getHeight()));
        // The order matters: the icon's centre goes to the origin first, so that scaling leaves it
        // there, and only then to the middle of the area.
        const auto placed = juce::AffineTransform::translation (-bounds.getCentreX(), -bounds.getCentreY())
                                .scaled (scale)
                                .translated (inner.getCentreX(), inner.getCentreY());
        icon.draw (g, 1.0f, placed);
    }

    if (hoverShown || isMouseOver())
    {
        g.setColour (findColour (StyleSheet::accentColorId, true).withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 3);
    }
}

//==============================================================================
BlankModUI::BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> mod)
    : modulator (std::move (mod))
{
    for (const auto& choice : kindChoices)
    {
        auto* button = kindButtons.add (new ModTypeSelector (choice.text, choice.kind));
        const auto kind = choice.kind;
        // The pointer turns null when the editor is deleted, so a callback that runs later does
        // nothing.
        button->onClick = [safe = juce::Component::SafePointer<BlankModUI> (this), kind]
        {
            if (safe != nullptr)
                safe->chooseKind (kind);
        };
        addAndMakeVisible (button);
    }
}

BlankModUI::~BlankModUI() = default;

bool BlankModUI::chooseKind (AutoMod::MOD_TYPE kind)
{
    auto* row = findParentComponentOfClass<ModRow>();
    auto* processor = row != nullptr ? row->getProcessor() : nullptr;

    if (processor == nullptr || modulator == nullptr)
        return false;

    // indexOfMod holds the slot lock only while it compares; setMod takes it again itself.
    const int index = processor->indexOfMod (modulator.get());

    if (index < 0)
        return false;

    processor->setMod (index, kind);
    return true;
}

std::array<juce::Rectangle<int>, BlankModUI::numChoices> BlankModUI::gridFor (int w, int h) noexcept
{
    // The side is the largest that fits both ways once the gaps are taken off. For 400 x 204 the
    // height allows 100 and the width about 130, so side is 100, x0 is 46 and y0 is 0; button 4
    // (column 1, row 1) lands at 150, 104.
    const float side = juce::jmax (0.0f, juce::jmin (((float) h - 4.0f) * 0.5f, ((float) w - 8.0f) / 3.0f));
    const float x0 = ((float) w - (3.0f * side + 8.0f)) * 0.5f;
    const float y0 = ((float) h - (2.0f * side + 4.0f)) * 0.5f;

    std::array<juce::Rectangle<int>, numChoices> cells;

    for (int i = 0; i < numChoices; ++i)
        cells[(size_t) i] = { (int) (x0 + (float) (i % 3) * (side + 4.0f)), (int) (y0 + (float) (i / 3) * (side + 4.0f)),
                              (int) side, (int) side };

    return cells;
}

void BlankModUI::paint (juce::Graphics&)
{
    refreshColors();
}

void BlankModUI::resized()
{
    const auto cells = gridFor (getWidth(), getHeight());

    for (int i = 0; i < kindButtons.size() && i < numChoices; ++i)
        kindButtons[i]->setBounds (cells[(size_t) i]);
}
