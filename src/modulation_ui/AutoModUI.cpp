#include "modulation_ui/AutoModUI.h"

BlankModUI::BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> mod)
    : modulator (std::move (mod))
{
    for (const auto& choice : kindChoices)
    {
        auto* button = kindButtons.add (new juce::TextButton (choice.text));
        const auto kind = choice.kind;

        button->onClick = [this, kind]
        {
            if (onKindChosen)
                onKindChosen (kind);
        };

        addAndMakeVisible (button);
    }

    setSize (300, 200);
}

BlankModUI::~BlankModUI() = default;

void BlankModUI::resized()
{
    // Two columns of three, filling the panel with a small margin.
    constexpr int columns = 2;
    constexpr int margin = 6;
    const auto rows = (kindButtons.size() + columns - 1) / columns;
    const auto area = getLocalBounds().reduced (margin);
    const auto cellWidth = area.getWidth() / columns;
    const auto cellHeight = rows > 0 ? area.getHeight() / rows : 0;

    for (int i = 0; i < kindButtons.size(); ++i)
    {
        const juce::Rectangle<int> cell (area.getX() + (i % columns) * cellWidth,
                                         area.getY() + (i / columns) * cellHeight,
                                         cellWidth, cellHeight);
        kindButtons[i]->setBounds (cell.reduced (margin / 2));
    }
}
