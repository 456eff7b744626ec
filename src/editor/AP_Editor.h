#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The editor window around a processor's own panel. It may grow to 10000 x 10000 pixels and keeps
    no fixed aspect ratio; the toolbar and overlays join it later.

    Threads: message thread only. */
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    AP_Editor (juce::Component* content, juce::AudioPluginInstance* processor);
    ~AP_Editor() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    juce::Component* getContent() const noexcept { return content.get(); }

private:
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
