#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The strip of ten favourite presets under the toolbar, shown while the favourites toggle is on.
    A filled slot loads its preset when clicked and empties itself when its "x" (the right 25
    pixels) is clicked; a free slot stores the preset loaded now. The names come from the
    processor's favourites when the strip is built and go back to them, empty ones included, when
    it is destroyed. As many slots show as the width allows.

    Threads: message thread only, but for the processor's change notices, which may come from any
    thread other than the audio thread and only post a repaint. */
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    /** One favourite slot, registered as a listener of the processor for its whole life. */
    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener
    {
    public:
        explicit PresetButton (InternalPlugin* processor);
        ~PresetButton() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** Posts a repaint to the message thread; a button deleted by then is skipped. */
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        /** The favourite's preset name; empty for a free slot. */
        juce::String presetName;

        /** Presses right of this distance from the right edge hit the "x" of a filled slot. */
        static constexpr int clearZone = 25;

    private:
        juce::WeakReference<InternalPlugin> processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    /** processor may be null (ten free slots that store nothing back). */
    explicit PresetQuickLaunch (InternalPlugin* processor);

    /** Hands every slot's name back to the processor's favourites, then deletes the slots. */
    ~PresetQuickLaunch() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int numSlots = 10;

    /** The number of slots shown in a strip w pixels wide. */
    static int visibleSlotsFor (int width) noexcept;

    PresetButton& getButton (int slot) noexcept { return *buttons[slot]; }

private:
    juce::WeakReference<InternalPlugin> processor;
    juce::OwnedArray<PresetButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
