#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/AP_Layout.h"

/** The editor window around a processor's own panel, which it shows inside its layout. It may grow to
    10000 x 10000 pixels and keeps no fixed aspect ratio.

    Threads: message thread only. */
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    AP_Editor (juce::Component* content, juce::AudioPluginInstance* processor);
    ~AP_Editor() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    /** The product panel the layout owns. */
    juce::Component* getContent() const noexcept { return layout.getPanel(); }
    AP_Layout& getLayout() noexcept { return layout; }

private:
    AP_Layout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
