/*
 * Draws and drives the controls of one limiter: a power button, a threshold slider with the gain
 * reduction bar painted beneath it, and two small knobs for attack and release. User edits go
 * straight to the limiter through the button and slider callbacks, while refreshUI() carries the
 * limiter's values back without notifying, so the two directions never feed each other. The
 * limiter keeps its times in samples and the knobs show milliseconds, which ties both directions
 * to the shared sample rate. The limiter may be null, in which case the controls still appear but
 * change nothing.
 */
#include "panels/LimiterUI.h"

#include "core/MySharedData.h"
#include "engine/Limiter.h"
#include "panels/CompressorUI.h"
#include "ui/Contrast.h"
#include "ui/Style.h"

LimiterControl::LimiterControl (SimpleLimiter* limiterToControl) : limiter (limiterToControl)
{
    enable.setImages (findIcon (Icon::powerOff), nullptr, nullptr, nullptr, findIcon (Icon::powerOn));
    enable.setClickingTogglesState (true);
    enable.setWantsKeyboardFocus (false);
    // The button has already flipped when this runs, so its toggle state is the new one. The
    // repaint makes the reduction bar appear or vanish at once.
    enable.onClick = [this]
    {
        if (limiter != nullptr)
            limiter->setEnabled (enable.getToggleState());
        repaint();
    };

    threshold.setSliderStyle (juce::Slider::LinearBarVertical);
    threshold.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    threshold.setRange (-12.0, -3.0, 0.0);
    threshold.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    // The reduction bar is drawn under the slider: its own bar must not cover it.
    threshold.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    threshold.onValueChange = [this]
    {
        if (limiter != nullptr)
            limiter->setThreshold ((float) threshold.getValue());
    };

    for (auto* s : { &attack, &release })
    {
        s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s->setTextValueSuffix ("ms");
        s->setNumDecimalPlacesToDisplay (0);
    }

    attack.setRange (0.1, 20.0, 0.0);
    release.setRange (5.0, 2500.0, 0.0);
    attack.onValueChange = [this]
    {
        if (limiter != nullptr)
            limiter->setAttack (CompressorRules::msToSamples ((float) attack.getValue(), sampleRate()));
    };
    release.onValueChange = [this]
    {
        if (limiter != nullptr)
            limiter->setRelease (CompressorRules::msToSamples ((float) release.getValue(), sampleRate()));
    };

    for (auto* c : std::initializer_list<juce::Component*> { &enable, &threshold, &attack, &release })
        addAndMakeVisible (c);

    if (limiter != nullptr)
    {
        enable.setToggleState (limiter->isEnabled(), juce::dontSendNotification);
        limiter->addChangeListener (this);
    }

    // Comes after the ranges are set, because a slider clamps an incoming value to the range it
    // has at that moment.
    refreshUI();
}

LimiterControl::~LimiterControl()
{
    // The limiter is used here once more, so it must outlive this control.
    if (limiter != nullptr)
        limiter->removeChangeListener (this);
}

double LimiterControl::sampleRate() const
{
    return sharedData->getSampleRate();
}

void LimiterControl::refreshUI()
{
    if (limiter == nullptr)
        return;

    const double rate = sampleRate();
    enable.setToggleState (limiter->isEnabled(), juce::dontSendNotification);
    // Quietly: a value the slider's range clamps, or an attack that would reset the hold, must not
    // go back to the limiter unasked.
    threshold.setValue (limiter->getThreshold(), juce::dontSendNotification);

    // Without a valid rate the division is meaningless, so the knobs keep what they showed. At
    // 48000 Hz, 480 samples become 480 * 1000 / 48000 = 10 ms.
    if (rate > 0.0)
    {
        attack.setValue (limiter->getAttack() * 1000.0 / rate, juce::dontSendNotification);
        release.setValue (limiter->getRelease() * 1000.0 / rate, juce::dontSendNotification);
    }

    repaint();
}

void LimiterControl::resized()
{
    const int W = getWidth(), H = getHeight();
    enable.setBounds (0, 0, 20, 20);
    threshold.setBounds (0, 70, 20, juce::jmax (0, H - 74));

    if (W >= 51)
    {
        // Half of 33 is 16.5, so the knob centres on a third of the height; release sits 10 pixels
        // below the second third. With H = 300 the tops are 83 and 193.
        attack.setBounds (W - 37, (int) ((float) (H / 3) - 16.5f), 33, 33);
        release.setBounds (W - 37, (int) ((float) (2 * H / 3) - 16.5f + 10.0f), 33, 33);
    }
}

juce::Rectangle<int> LimiterControl::getBarBounds() const
{
    if (limiter == nullptr || ! limiter->isEnabled())
        return {};

    const float v = CompressorRules::limiterReduction (limiter->getCurrentGain());
    const auto s = threshold.getBounds();
    return { s.getX() + 2, s.getY() + 2, juce::jmax (s.getWidth() - 4, 0), CompressorRules::limiterBarHeight (s.getHeight(), v) };
}

juce::Colour LimiterControl::faceColour() const
{
    // The panel's translucent fill over whatever holds it: pale in a light theme, and the theme's
    // text alone reads barely on it.
    const auto* holder = getParentComponent() != nullptr ? getParentComponent() : this;
    // The holder's colour is made opaque first, so contrast is measured against a solid colour.
    return holder->findColour (StyleSheet::backgroundColorId).withAlpha (1.0f).overlaidWith (findColour (StyleSheet::panelColorId).withAlpha (0.66f));
}

juce::Colour LimiterControl::letterInk() const
{
    return Contrast::readableOn (findColour (StyleSheet::textColorId).withAlpha (0.66f), { faceColour() });
}

void LimiterControl::paint (juce::Graphics& g)
{
    refreshColors();
    // Must stay the same fill that faceColour() assumes, or the inks are chosen for the wrong
    // background.
    g.fillAll (findColour (StyleSheet::panelColorId).withAlpha (0.66f));

    // The small knobs' values: a tenth above the least, as the fill shades a little under them.
    const auto valueInk = Contrast::readableOn (findColour (StyleSheet::textColorId), { faceColour() }, Contrast::forText * 1.1f);
    for (auto* knob : { &attack, &release })
        if (knob->findColour (StyleSheet::textColorId) != valueInk)
            knob->setColour (StyleSheet::textColorId, valueInk);

    if (limiter != nullptr && limiter->isEnabled())
    {
        const float v = CompressorRules::limiterReduction (limiter->getCurrentGain());
        // v = 0 gives brightness 0.3 in gold's own hue; v = 1 gives 0.9 with the hue turned by
        // 0.07.
        g.setColour (juce::Colours::gold.withBrightness (0.6f * v + 0.3f).withRotatedHue (0.07f * v));
        g.fillRect (getBarBounds());
    }

    g.setColour (letterInk());
    g.setFont (themeFont (13.0f));

    // The knobs have no width until resized() has found room for them, and their letters stay away
    // too.
    if (attack.getWidth() > 0)
    {
        g.drawText ("A", attack.getX(), attack.getY() - 20, attack.getWidth(), 17, juce::Justification::centred);
        g.drawText ("R", release.getX(), release.getY() - 20, release.getWidth(), 17, juce::Justification::centred);
    }

    juce::Graphics::ScopedSaveState saved (g);
    // A quarter turn anticlockwise about (10, 53) puts the 38 x 20 box at x 0 to 20, y 25 to 63,
    // between the button's end at 20 and the slider's start at 70.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 10.0f, 53.0f));
    g.drawText ("LIMITER", juce::Rectangle<float> (0.0f, 43.0f, 38.0f, 20.0f), juce::Justification::centredLeft, true);
}
