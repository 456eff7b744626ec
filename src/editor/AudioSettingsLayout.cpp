#include "editor/AudioSettingsLayout.h"

void ML_AudioDevSelector::colourChanged() {}

AudioSettingsLayout::AudioSettingsLayout (juce::AudioDeviceManager* manager) : deviceManager (manager)
{
    setSize (layoutWidth, layoutHeight);
}

AudioSettingsLayout::~AudioSettingsLayout() = default;

void AudioSettingsLayout::resized() {}
