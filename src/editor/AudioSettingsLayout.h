#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "core/MySharedData.h"

/** The framework's audio and MIDI device selector, with the colours set on it handed down to its
    children (and theirs) so that it follows the theme.

    Threads: message thread only. */
class ML_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    using juce::AudioDeviceSelectorComponent::AudioDeviceSelectorComponent;

    void colourChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_AudioDevSelector)
};

/** The "Audio & Midi" window's content: a device selector for the process-wide device manager,
    400 x 500.

    Threads: message thread only. */
class AudioSettingsLayout : public juce::Component
{
public:
    /** deviceManager is the one MySharedData holds (null: that one); it must outlive the layout. */
    explicit AudioSettingsLayout (juce::AudioDeviceManager* deviceManager);
    ~AudioSettingsLayout() override;

    void resized() override;

    ML_AudioDevSelector& getSelector() noexcept { return *selector; }

    static constexpr int layoutWidth = 400, layoutHeight = 500;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::AudioDeviceManager* deviceManager;
    std::unique_ptr<ML_AudioDevSelector> selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
