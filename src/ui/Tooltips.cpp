/*
 * Shows short help texts in two ways. A slider change sets the bubble's text, sizes the bubble to
 * it and hands it to an animator that shrinks and fades it. A focus change passes the focused
 * component's tip to a panel, which keeps it until another non-empty tip replaces it.
 */
#include "ui/Tooltips.h"

#include "ui/Style.h"

Tooltip::Tooltip() = default;

Tooltip::~Tooltip()
{
    // False leaves the bubble as it is, rather than moving it to the animation's end while it is
    // being destroyed.
    animator.cancelAllAnimations (false);
}

void Tooltip::sliderValueChanged (juce::Slider* slider)
{
    if (! active || slider == nullptr)
        return;

    // The animation below runs on a proxy and hides the bubble itself, so each change has to show
    // it again.
    setVisible (true);
    setTopLeftPosition (slider->getScreenX(), slider->getScreenY() + slider->getHeight() + 4);
    text = slider->getName() + ": " + juce::String (slider->getValue(), 2);
    // "Gain: 0.50" has 10 characters, giving a width of 170; the animation then ends at 85 by 25.
    setSize (15 * text.length() + 20, 50);
    repaint();

    const auto b = getBounds();
    animator.animateComponent (this, b.withSizeKeepingCentre (b.getWidth() / 2, b.getHeight() / 2), 0.0f, 2000,
                               true, 1.0, 1.0);
}

void Tooltip::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colours::darkblue);
    g.setColour (juce::Colours::gold);
    g.drawRect (2, 2, w - 4, h - 4, 2);
    g.setFont (themeFont (30.0f, juce::Font::bold));
    g.drawText (text, 10, 2, w - 20, h - 4, juce::Justification::centred, false);
}

//==============================================================================
HelpWindow::HelpWindow()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

HelpWindow::~HelpWindow()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void HelpWindow::globalFocusChanged (juce::Component* focused)
{
    if (focused != nullptr && juce::Process::isForegroundProcess())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (focused))
            if (const auto tip = client->getTooltip(); tip.isNotEmpty())
                text = tip;

    repaint();
}

void HelpWindow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColorId));
    g.setColour (findColour (StyleSheet::textColorId));
    g.drawMultiLineText (text, 10, 20, getWidth() - 20, juce::Justification::left);
}
