/*
 * Shows the beat and tempo of the shared play head and lets the user set the tempo by tapping or
 * typing. Both components register a poll on construction and remove it on destruction. The
 * display's poll asks for a repaint only when the picture would differ, and paint() then reads the
 * position again. Tapped and typed tempos both pass through setTempo() to the play head, and the
 * label is updated from there at a later poll.
 */
#include "editor/Metronome.h"

#include "ui/OpenEditorKeys.h"
#include "ui/ShowingPoll.h"
#include "ui/Style.h"

//==============================================================================
MetronomeDisplay::MetronomeDisplay()
{
    ShowingPoll::add (*this, [this] { poll(); });
}

MetronomeDisplay::~MetronomeDisplay()
{
    // The registered callback captures this, so it must not outlive the component.
    ShowingPoll::remove (*this);
}

namespace
{
int numeratorOf (const juce::AudioPlayHead::PositionInfo& position)
{
    const auto signature = position.getTimeSignature();
    // Without a time signature the bar counts as four beats.
    return signature.hasValue() ? signature->numerator : 4;
}
} // namespace

// Number of cells to light, from the first beat of the bar up to the current one. In 4/4 a
// position of 5.7 is cut to 5, 5 % 4 is 1, and two cells light up. A position of -2.5 gives -2 and
// lights none.
int MetronomeDisplay::litCells (const juce::AudioPlayHead::PositionInfo& position)
{
    // Only a reported tempo of exactly 0 blanks the display; a missing tempo does not.
    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0;

    const int numerator = numeratorOf (position);

    // Keeps the remainder below from dividing by zero.
    if (numerator <= 0)
        return 0;

    const auto ppq = position.getPpqPosition();
    const int beat = (ppq.hasValue() ? (int) *ppq : 0) % numerator;
    return beat < 0 ? 0 : beat + 1;
}

void MetronomeDisplay::paintBeats (juce::Graphics& g, juce::Rectangle<float> area,
                                   const juce::AudioPlayHead::PositionInfo& position, juce::Colour first)
{
    const int cells = litCells (position);

    if (cells == 0)
        return;

    const int numerator = numeratorOf (position);
    // cells is above 0 here, which litCells() returns only for a positive numerator, so the
    // division is defined.
    const float cellWidth = area.getWidth() / (float) numerator;
    const auto base = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId);
    auto colour = first;

    for (int i = 0; i < cells; ++i)
    {
        // Stepped before it is used, so even the first cell differs from the colour passed in. By
        // the fourth cell the hue has turned by 0.08 and the brightness is down to about 81 %.
        colour = colour.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        const juce::Rectangle<float> cell (area.getX() + (float) i * cellWidth, area.getY(), cellWidth - 1.0f, area.getHeight());
        g.setColour (colour);
        g.fillRect (cell);

        if (base.getBrightness() >= 0.5f)
        {
            g.setColour (base.withMultipliedBrightness (0.5f));
            g.drawRect (cell, 1.0f);
        }
    }
}

void MetronomeDisplay::poll()
{
    const auto position = sharedData->getPlayHead().getPosition();
    const int cells = position.hasValue() ? litCells (*position) : 0;
    const int numerator = position.hasValue() ? numeratorOf (*position) : 0;

    // The numerator is compared too: going from 4/4 to 3/4 can leave the same number of cells lit
    // but makes each one wider.
    if (cells != shownCells || numerator != shownNumerator)
    {
        shownCells = cells;
        shownNumerator = numerator;
        repaint();
    }
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    if (const auto position = sharedData->getPlayHead().getPosition(); position.hasValue())
        paintBeats (g, getLocalBounds().toFloat(), *position, findColour (StyleSheet::accentColorId));
}

//==============================================================================
MetronomeWidget::MetronomeWidget (Clock clockToUse)
    : clock (clockToUse ? std::move (clockToUse) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
{
    addAndMakeVisible (tapButton);
    addAndMakeVisible (display);
    addAndMakeVisible (tempoLabel);

    tempoLabel.setEditable (true);
    tempoLabel.addKeyListener (&openEditorKeys());
    tempoLabel.addListener (this);

    tapButton.addListener (this);
    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColorId));

    ShowingPoll::add (*this, [this] { poll(); });
}

MetronomeWidget::~MetronomeWidget()
{
    ShowingPoll::remove (*this);
    tempoLabel.removeListener (this);
    tapButton.removeListener (this);
}

void MetronomeWidget::resized()
{
    const int h = getHeight();
    tapButton.setBounds (25, 2, 30, h - 4);
    tempoLabel.setBounds (tapButton.getRight(), 3, 40, h - 6);
    // The button covers x = 25 to 55 and the label 55 to 95; the display takes the rest, up to 3
    // pixels from the right edge.
    display.setBounds (tempoLabel.getRight(), 4, getWidth() - tempoLabel.getRight() - 3, h - 8);
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColorId));
    g.setColour (findColour (StyleSheet::panelColorId));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (themeFont (11.0f, juce::Font::italic));
    g.drawText ("BPM", 3, 0, 25, getHeight(), juce::Justification::centredLeft, true);
}

void MetronomeWidget::setTempo (double bpm)
{
    sharedData->getPlayHead().setBpm ((float) juce::jlimit (minimumBpm, maximumBpm, bpm));
}

void MetronomeWidget::restoreTapColours()
{
    tapButton.setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::panelColorId));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColorId));
}

// Taps work in pairs: the first stores its time and turns the button gold, the second sets the
// tempo and clears the state. A third tap thus starts a new measurement.
void MetronomeWidget::buttonClicked (juce::Button* button)
{
    if (button != &tapButton)
        return;

    const double now = clock();

    if (! tapPending)
    {
        tapPending = true;
        tapStartMs = now;
        tapButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
        tapButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        return;
    }

    // Two taps at the same moment give no interval: the tempo goes to the top of the range.
    const double interval = now - tapStartMs;
    // Milliseconds per minute divided by the interval: taps 500 ms apart give 120 BPM.
    setTempo (interval > 0.0 ? 60000.0 / interval : maximumBpm);
    tapPending = false;
    tapStartMs = 0.0;
    restoreTapColours();
}

void MetronomeWidget::labelTextChanged (juce::Label* label)
{
    // Text that doesn't start with a number reads as 0, which setTempo() then brings into the
    // allowed range.
    if (label == &tempoLabel)
        setTempo (tempoLabel.getText().getDoubleValue());
}

void MetronomeWidget::poll()
{
    const auto position = sharedData->getPlayHead().getPosition();
    const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();
    const double b = bpm.hasValue() ? *bpm : 120.0;

    // Without a reported tempo the label is set to 120 at each poll, whatever shownBpm holds.
    if (! bpm.hasValue() || b != shownBpm)
    {
        shownBpm = b;
        // Shown without decimals and without notification: 120.7 appears as 120, and
        // labelTextChanged() isn't called, so the shortened value doesn't go back to the play
        // head.
        tempoLabel.setText (juce::String ((int) b), juce::dontSendNotification);
    }

    // A lone tap lapses after two seconds, so while polls run about 30 BPM (60000 / 2000) is the
    // slowest tempo that can be tapped.
    if (tapPending && clock() - tapStartMs > 2000.0)
    {
        tapPending = false;
        tapStartMs = 0.0;
        restoreTapColours();
    }
}
