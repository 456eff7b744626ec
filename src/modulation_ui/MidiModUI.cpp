/*
 * Shows one MIDI modulator's transfer curve beside a column of source buttons and can move to a
 * sibling modulator from the same list. A click looks up the list entry at the button's index,
 * points the curve editor and the base class at it, then sets the lights from the edited
 * modulator's type. The counted reference in edited keeps that modulator alive while the curve
 * editor works on its curve.
 */
#include "modulation_ui/MidiModUI.h"

#include "core/Theme.h"

namespace
{
// Paired by index with sourceNames and with the slot that sourceClicked looks up, so the orders
// have to agree.
constexpr Icon sourceIcons[MidiModUI::numSources] { Icon::disc, Icon::pressArrow, Icon::arrowsHorizontal,
                                                    Icon::arrowsVertical, Icon::note, Icon::ring };

/** The source's icon filled with fill; outlined when given an outline, a twentieth of its size wide. */
std::unique_ptr<juce::Drawable> filledIcon (Icon icon, juce::Colour fill, juce::Colour outline = {})
{
    auto drawable = std::make_unique<juce::DrawablePath>();

    if (const auto* source = findIcon (icon))
        drawable->setPath (source->getPath());

    drawable->setFill (fill);

    if (! outline.isTransparent())
    {
        const auto bounds = drawable->getPath().getBounds();
        drawable->setStrokeFill (outline);
        drawable->setStrokeThickness (juce::jmax (bounds.getWidth(), bounds.getHeight()) * 0.05f);
    }

    return drawable;
}
} // namespace

MidiModUI::Layout MidiModUI::layoutFor (int W, int H) noexcept
{
    Layout l;
    const int inner = juce::jmax (H - 4, 0);
    // Button cells are square unless the editor is too narrow. At 400 by 400, inner is 396 and
    // both c and slot are 66, so each button is 62 square, the second starts at y = 70, and the
    // curve gets (72, 6, 322, 388). The jmax calls keep sizes from going negative in a tiny
    // editor.
    const int c = juce::jmin (juce::jmax (W - 4, 0), inner / 6);
    const int slot = inner / 6;

    for (int i = 0; i < numSources; ++i)
        l.buttons[(size_t) i] = { 4, 2 + i * slot + 2, juce::jmax (c - 4, 0), juce::jmax (slot - 4, 0) };

    l.editor = { c + 6, 6, juce::jmax (W - 4 - c - 8, 0), juce::jmax (H - 4, 8) - 8 };
    return l;
}

MidiModUI::MidiModUI (MidiMod& mod, const MidiMod::ModList* modulators)
    : AutoModUI (mod), edited (&mod), modList (modulators)
{
    // Not listening to the curve until the editor moves to another modulator's.
    curveEditor = std::make_unique<CurveEditor> (&mod.getCurve());
    addAndMakeVisible (*curveEditor);

    for (int i = 0; i < numSources; ++i)
    {
        auto* button = buttons.add (new juce::DrawableButton (sourceNames[i], juce::DrawableButton::ImageFitted));
        const auto normal = filledIcon (sourceIcons[i], juce::Colours::white.withAlpha (0.6f));
        // Purple alone barely stands out on the dark button: a light rim lets the lit source read.
        const auto on = filledIcon (sourceIcons[i], juce::Colours::purple, juce::Colours::white.withAlpha (0.8f));
        button->setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
        button->setClickingTogglesState (true);
        button->setTooltip (juce::String (sourceNames[i]) + " Modulation Source");
        button->onClick = [this, i] { sourceClicked (i); };
        addAndMakeVisible (button);
    }

    updateButtonStates();
}

MidiModUI::~MidiModUI()
{
    // The curve editor goes first, while edited still holds the modulator that owns the curve.
    curveEditor.reset();
}

void MidiModUI::sourceClicked (int index)
{
    juce::ReferenceCountedObjectPtr<MidiMod> chosen;

    if (modList != nullptr)
    {
        AutoMod::Ptr entry;
        {
            const juce::ScopedLock lock (modList->getLock());
            // The counted pointer keeps the entry alive once the lock is released; an index past
            // the end gives null.
            entry = (*modList)[index];
        }
        chosen = dynamic_cast<MidiMod*> (entry.get());
    }

    if (chosen != nullptr && chosen != edited)
    {
        // The curve editor lets go of the old curve before its modulator may go.
        curveEditor->setCurve (&chosen->getCurve());
        edited = chosen;
        setAutoMod (chosen.get());
    }

    // The click has already flipped the pressed button, so the lights are set again even when the
    // modulator did not change.
    updateButtonStates();
}

void MidiModUI::updateButtonStates()
{
    // Without a modulator, -1 matches no index and all the buttons go dark.
    const int source = edited != nullptr ? (int) edited->getMidiType() : -1;

    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (i == source, juce::dontSendNotification);
}

void MidiModUI::resized()
{
    const auto l = layoutFor (getWidth(), getHeight());

    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (l.buttons[(size_t) i]);

    curveEditor->setBounds (l.editor);
}
