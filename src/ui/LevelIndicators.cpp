/*
 * Draws level meters and holds the arithmetic behind them. For the audio meter, a poll checks
 * whether anything stands above the bottom of the scale and switches the frame callbacks on or off
 * to match; each paint then reads the stage's levels, turns them into dB and into a share of the
 * height, and moves the peak marks one step. The gain slider laid on top can also supply the dB
 * scale. The MIDI meter lights a column of dots from one level.
 */
#include "ui/LevelIndicators.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "ui/ShowingPoll.h"

namespace LevelMeterRules
{
float levelToDb (float level) noexcept
{
    // Written as a negated test so that NaN also ends here, along with 0 and negative levels,
    // which have no usable logarithm.
    if (! (level > 0.0f))
        return -100.0f;

    // A level of 0.5 gives about -6 dB; anything under 0.00001 is held at -100.
    return juce::jmax (-100.0f, 20.0f * std::log10 (level));
}

double nextPeakHold (double hold, double q) noexcept
{
    // With q at 0, a mark at 1.0 goes to 0.95, then 0.9025. The step is per call, so the speed of
    // the fall follows the repaint rate.
    return q > hold ? q : 0.95 * hold + 0.05 * q;
}

float tintAlpha (float q) noexcept
{
    // Grows linearly above 0.85: q = 0.925 gives 0.075 * 0.33 / 0.15 = 0.165.
    return q > 0.85f ? juce::jlimit (0.0f, 1.0f, (q - 0.85f) * 0.33f / 0.15f) : 0.0f;
}

int midiDotCount (int width, int height) noexcept
{
    // A 10 x 80 meter gets 8 dots; a width of 0 takes 12 and avoids the division.
    return juce::jlimit (4, 12, width > 0 ? height / width : 12);
}

float midiDotBrightness (float v, int i, int n) noexcept
{
    // Each dot covers 1/n of the scale. With n = 4 and v = 0.6, dots 1 and 2 are full, dot 3 gets
    // (0.6 - 0.5) * 4 = 0.4 and dot 4 stays dark.
    return juce::jlimit (0.0f, 1.0f, (v - (float) (i - 1) / (float) n) * (float) n);
}
} // namespace LevelMeterRules

//==============================================================================
AudioLevelIndicator::AudioLevelIndicator (AudioNode* stage, const juce::String& name)
{
    setName (name);
    setWantsKeyboardFocus (false);
    setAudioNode (stage);

    listenToFrames (false);
    ShowingPoll::add (*this, [this] { pollStill(); });
}

AudioLevelIndicator::~AudioLevelIndicator()
{
    // The poll's callback holds a bare this, so it must be gone before the meter is.
    ShowingPoll::remove (*this);
}

bool AudioLevelIndicator::isMoving() const
{
    const float span = rangeMaxDb - rangeMinDb;

    if (node == nullptr || ! (span > 0.0f))
        return false;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto level = LevelMeterRules::levelToDb (node->getOutputLevel (channel));
        const auto peak = LevelMeterRules::levelToDb (node->getPeakLevel (channel));

        // The held peak shrinks by a fraction at a time, so less than half a pixel counts as down;
        // otherwise the meter would keep asking for frames long after silence.
        if (LevelMeterRules::proportion (level, rangeMinDb, rangeMaxDb) > 0.0f
            || LevelMeterRules::proportion (peak, rangeMinDb, rangeMaxDb) > 0.0f
            || peakHold[channel] * (double) getHeight() >= 0.5)
            return true;
    }

    return false;
}

void AudioLevelIndicator::pollStill()
{
    // The meter repaints on the window's frames while it moves; still (silence, its peak marks down),
    // it looks at the poll's pace, so that an idle window's frames can stop.
    const bool moving = isMoving();

    if (moving != isListeningToFrames())
    {
        listenToFrames (moving);
        repaint(); // the first step of a move, or the rest it came to
    }
}

void AudioLevelIndicator::setAudioNode (AudioNode* stage)
{
    node = stage;

    if (node != nullptr)
        addSliderParam (&node->getVolumeParam(), true);
}

void AudioLevelIndicator::addSliderParam (MidiParam* p, bool takeRange)
{
    if (p == nullptr)
        return;

    slider = std::make_unique<ML_Slider> (p);
    addAndMakeVisible (*slider);

    if (getName().isEmpty())
        setName (p->getName (10));

    // The slider named itself after the parameter; the meter's own name wins, and its label has to
    // be refreshed to show it.
    if (slider->getName() != getName())
    {
        slider->setName (getName());
        slider->refreshLabel();
    }

    slider->style = juce::Slider::LinearVertical;

    // A double-click returns the gain to 0 dB; an empty range has no such position.
    const auto& range = p->getMaxRange();

    // The default is a 0..1 position: a range of -80 to 20 dB puts 0 dB at 80 / 100 = 0.8.
    if (range.end != range.start)
        p->setDefaultValue ((0.0f - range.start) / (range.end - range.start), true);

    if (takeRange)
    {
        rangeMinDb = juce::jmin (range.start, range.end);
        rangeMaxDb = range.end;
    }

    sliderVisible = true;
    resized();
}

void AudioLevelIndicator::setSliderVisible (bool shouldBeVisible)
{
    sliderVisible = shouldBeVisible;
    resized();
}

void AudioLevelIndicator::setScale (float minDb, float maxDb)
{
    rangeMinDb = minDb;
    rangeMaxDb = maxDb;
    repaint();
}

void AudioLevelIndicator::resized()
{
    if (slider != nullptr)
    {
        slider->setBounds (getLocalBounds());
        slider->setVisible (getWidth() >= 11 && getHeight() > 30 && sliderVisible);
    }

    const auto h = (float) getHeight();
    const auto tone = [] (juce::Colour c) { return c.withBrightness (0.9f).withSaturation (0.9f); };
    // The gradient runs from y = h (position 0) up to y = 0 (position 1), so it has to be rebuilt
    // whenever the height changes.
    gradient = juce::ColourGradient (juce::Colours::darkgreen.withAlpha (0.0f).withSaturation (0.9f), 0.0f, h,
                                     juce::Colours::red, 0.0f, 0.0f, false);
    gradient.addColour (0.45, tone (juce::Colours::green));
    gradient.addColour (0.6, tone (juce::Colours::yellow));
    gradient.addColour (0.8, tone (juce::Colours::orange));
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    const float span = rangeMaxDb - rangeMinDb;

    if (node == nullptr || ! (span > 0.0f) || gradient.getNumColours() == 0)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();

    for (int channel = 0; channel < 2; ++channel)
    {
        const float x = (channel == 0 ? 0.25f : 0.75f) * w;
        const float p = LevelMeterRules::proportion (LevelMeterRules::levelToDb (node->getOutputLevel (channel)),
                                                     rangeMinDb, rangeMaxDb);
        const float top = (1.0f - juce::jmin (p, 1.0f)) * h;
        const float barWidth = w / 2.0f - 1.0f;

        if (p > 0.0f)
        {
            g.setGradientFill (gradient);
            g.drawLine (x, h, x, top, barWidth);
        }

        const float q = juce::jlimit (0.0f, 1.0f, LevelMeterRules::proportion (
                                                      LevelMeterRules::levelToDb (node->getPeakLevel (channel)),
                                                      rangeMinDb, rangeMaxDb));
        // Painting advances the mark, which is why isMoving keeps repaints coming until it has
        // come down.
        peakHold[channel] = LevelMeterRules::nextPeakHold (peakHold[channel], q);

        const float markY = (1.0f - (float) peakHold[channel]) * h;
        g.setColour (gradient.getColourAtPosition (q).withMultipliedBrightness (1.25f));
        g.drawLine (x, markY, x, markY + 2.0f, w / 2.0f);

        if (const float alpha = LevelMeterRules::tintAlpha (q); alpha > 0.0f && p > 0.0f)
        {
            g.setColour (juce::Colours::red.withAlpha (alpha));
            g.drawLine (x, h, x, top, barWidth);
        }
    }
}

//==============================================================================
MidiLevelIndicator::MidiLevelIndicator (InternalPlugin* p, int i)
    : processor (p), index ((juce::uint8) i)
{
}

float MidiLevelIndicator::getLevel() const
{
    if (processor == nullptr)
        return 0.0f;

    // The constructor narrows the index to 8 bits, so -1 arrives as 255 and reads as 0.0 too.
    switch (index)
    {
        case 0: return processor->getMidiInputLevel();
        case 1: return processor->getMidiOutputLevel();
        default: return 0.0f;
    }
}

void MidiLevelIndicator::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int n = LevelMeterRules::midiDotCount (w, h);
    const float v = getLevel();
    const float d = (float) h / (float) n;

    for (int i = 1; i <= n; ++i)
    {
        g.setColour (juce::Colours::yellow.withMultipliedBrightness (LevelMeterRules::midiDotBrightness (v, i, n)));
        // Dots stack from the bottom with a one-pixel gap: for h = 80 and n = 8, dot 1 starts at y
        // = 70.5 and is 9 pixels across.
        g.fillEllipse ((float) (w / 2) - d * 0.5f + 0.5f, (float) h - (float) i * d + 0.5f, d - 1.0f, d - 1.0f);
    }
}
