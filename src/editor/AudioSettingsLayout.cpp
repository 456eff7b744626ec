/*
 * Wraps the framework's device selector in a fixed-size panel and hands its colours down. The
 * constructor must create the selector before calling setSize(), because the size change runs
 * resized(), which uses it. Setting a new colour there triggers colourChanged(), which copies the
 * selector's colours two levels down.
 */
#include "editor/AudioSettingsLayout.h"

namespace
{
constexpr int maxChannels = 16, settingsMargin = 10;
} // namespace

void ML_AudioDevSelector::colourChanged()
{
    for (auto* child : getChildren())
    {
        copyAllExplicitColoursTo (*child);
        // Set after the copy, which would otherwise replace it with a text box colour set on the
        // selector.
        child->setColour (juce::Slider::textBoxTextColourId, juce::Colours::green);

        for (auto* grandChild : child->getChildren())
        {
            copyAllExplicitColoursTo (*grandChild);
            grandChild->setColour (juce::Slider::textBoxTextColourId, juce::Colours::green);
        }
    }
}

//==============================================================================
AudioSettingsLayout::AudioSettingsLayout (juce::AudioDeviceManager* manager)
    : deviceManager (manager != nullptr ? manager : &sharedData->getDeviceManager())
{
    selector = std::make_unique<ML_AudioDevSelector> (*deviceManager, 0, maxChannels, 0, maxChannels,
                                                      true, true, true, false);
    addAndMakeVisible (*selector);
    setRepaintsOnMouseActivity (true);
    setSize (layoutWidth, layoutHeight);
    setOpaque (false);
}

AudioSettingsLayout::~AudioSettingsLayout() = default;

void AudioSettingsLayout::resized()
{
    selector->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    selector->sendLookAndFeelChange();
    // At 400 x 500 the selector gets 380 x 480, placed at (10, 10).
    selector->setBounds (settingsMargin, settingsMargin, getWidth() - 2 * settingsMargin, getHeight() - 2 * settingsMargin);
}
