/*
 * Turns three slider positions into a base colour and rebuilds the theme from it. Slider changes
 * and drags both end in applyColour(). Closing runs separately: a desktop-wide mouse listener sets
 * a flag, and the timer weighs it with the focus and the parent before deleting the object. The
 * chooser must therefore be created with new, and a plain pointer to it dangles once it has
 * closed.
 */
#include "editor/ColorShifter.h"

#include "ui/Frames.h"

namespace
{
constexpr int sliderHeight = 15, captionHeight = 12, captionGap = 14;
constexpr double minSaturation = 0.1, maxSaturation = 0.66, minBrightness = 0.05, maxBrightness = 0.95;
} // namespace

ColorShifter::ColorShifter (juce::Colour seed)
{
    // Passing true also delivers the events of the child sliders, so a drag on one of them reaches
    // mouseDrag().
    addMouseListener (this, true);

    for (auto* slider : { &hueSlider, &saturationSlider, &brightnessSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->addListener (this);
    }

    // The sliders start where the seed is without rebuilding the theme: opening the chooser changes
    // no colour.
    hueSlider.setRange (0.0, 1.0);
    hueSlider.setValue (seed.getHue(), juce::dontSendNotification);
    addAndMakeVisible (hueSlider);

    saturationSlider.setRange (minSaturation, maxSaturation);
    // The seed is clamped to the slider's range: a grey with saturation 0 starts at 0.1, a pure
    // red with saturation 1 at 0.66.
    saturationSlider.setValue (juce::jlimit (minSaturation, maxSaturation, (double) seed.getSaturation()), juce::dontSendNotification);
    addAndMakeVisible (saturationSlider);

    brightnessSlider.setRange (minBrightness, maxBrightness);
    brightnessSlider.setValue (juce::jlimit (minBrightness, maxBrightness, (double) seed.getBrightness()), juce::dontSendNotification);
    addAndMakeVisible (brightnessSlider);

    setSize (chooserSize, chooserSize);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    juce::Desktop::getInstance().addGlobalMouseListener (&outsidePresses);
    startTimer (100);
}

ColorShifter::~ColorShifter()
{
    // The desktop keeps only a pointer to this member, so it has to be taken off before the member
    // is destroyed.
    juce::Desktop::getInstance().removeGlobalMouseListener (&outsidePresses);
}

//==============================================================================
void ColorShifter::applyColour()
{
    chosenColour = juce::Colour::fromHSV ((float) hueSlider.getValue(), (float) saturationSlider.getValue(),
                                          (float) brightnessSlider.getValue(), 1.0f);
    repaint();

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->buildColors (chosenColour);

    // Sent after buildColors(), so that components which look up their colours in response find
    // the new ones.
    getTopLevelComponent()->sendLookAndFeelChange();
}

void ColorShifter::sliderValueChanged (juce::Slider*)
{
    applyColour();
}

void ColorShifter::mouseDrag (const juce::MouseEvent&)
{
    applyColour();
}

void ColorShifter::OutsidePressWatcher::mouseDown (const juce::MouseEvent& e)
{
    // Only a flag is set, since deleting the chooser here would destroy this listener inside its
    // own callback.
    if (e.eventComponent != &chooser && ! chooser.isParentOf (e.eventComponent))
        chooser.pressedOutside = true;
}

void ColorShifter::timerCallback()
{
    const bool focused = hasKeyboardFocus (true);
    // Once set, it stays set. A chooser focused at one tick and not at the next has hadFocus true
    // and focused false, and so closes; one that never had the focus passes the test below and
    // stays.
    hadFocus = hadFocus || focused;

    // A layout that goes while the chooser is open leaves it without a parent: it goes too.
    const bool orphaned = hadParent && getParentComponent() == nullptr;
    hadParent = hadParent || getParentComponent() != nullptr;

    if (! pressedOutside && ! orphaned && (focused || ! hadFocus))
        return;

    stopTimer();

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // No member may be touched after this, and the object must not be used by the caller either.
    delete this;
}

//==============================================================================
void ColorShifter::resized()
{
    const int w = getWidth();
    // At the default height of 150 a step is about 47 pixels: the hue slider starts at y = 27 and
    // its caption at 13, which leaves the caption's 12 pixels clear of the slider.
    const float step = (float) (getHeight() - 8) / 3.0f;

    hueSlider.setBounds (10, (int) (0.5f * step + 4.0f), w - 20, sliderHeight);
    saturationSlider.setBounds (10, (int) (1.5f * step + 4.0f), w - 20, sliderHeight);
    brightnessSlider.setBounds (10, (int) (2.5f * step + 4.0f), w - 20, sliderHeight);
    repaint();
}

void ColorShifter::paint (juce::Graphics& g)
{
    refreshColors();

    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::panelColorId));

    juce::ColourGradient hues (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, (float) w, 0.0f, false);
    // Red to red alone would give a single flat colour; the nine stops between spread the hue
    // circle over the width.
    for (int i = 1; i <= 9; ++i)
        hues.addColour (i / 10.0, juce::Colours::red.withRotatedHue ((float) i / 10.0f));
    g.setGradientFill (hues);
    g.fillRect (hueSlider.getX(), hueSlider.getBottom(), hueSlider.getWidth(), 4);

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));

    const std::pair<juce::Slider*, const char*> captions[] { { &hueSlider, "Color" },
                                                              { &saturationSlider, "Saturation" },
                                                              { &brightnessSlider, "Brightness" } };
    for (const auto& [slider, text] : captions)
        g.drawText (text, slider->getX(), slider->getY() - captionGap, slider->getWidth(), captionHeight,
                    juce::Justification::centred, true);

    if (w < 8 || h < 8)
        return;

    drawGradientFrame (g, *this);
}
