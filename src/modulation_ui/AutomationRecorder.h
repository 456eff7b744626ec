#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "engine/modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Slider.h"

class InternalPlugin;

/** The automation recorder strip: a record button that arms the processor's recording of parameter
    gestures into step sequencers and shows the bar position as a growing pie, "X" that clears the
    recorded sequencers, and knobs for the recording's length and sync.

    Threads: message thread only. Slots are read from a copy taken under the slot lock (the record
    button's repaint only tries that lock and keeps its last answer when busy); the play head is read
    without a lock. */
class AutomationRecorder : public ColorShiftingComponent,
                           private juce::ChangeListener
{
public:
    /** The record button: icon 3, icon 4 while on, and the bar position drawn over it while a slot
        holds a step sequencer. Repaints every 100 ms while showing. */
    class RecButton : public juce::DrawableButton
    {
    public:
        explicit RecButton (InternalPlugin* processor);
        ~RecButton() override;

        /** The position within a four-beat bar, 0 to 1, for a position in quarter notes. */
        static float barFraction (double quarterNotes) noexcept;

        /** The shared play head's position in quarter notes; 0 when it has none. */
        double currentQuarterNotes() const;

        /** Whether a slot holds a step sequencer, from a copy taken only when the slot lock is free
            (the last answer otherwise). */
        bool hasSequencer();

        /** The pie's colour for a fraction, recording or not. */
        static juce::Colour pieColour (float fraction, bool recording);

        /** The pie over the image: from 12 o'clock clockwise to the bar fraction. */
        void paintOverChildren (juce::Graphics&) override;

    private:
        juce::WeakReference<InternalPlugin> processor;
        juce::SharedResourcePointer<MySharedData> sharedData;
        bool lastHadSequencer = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecButton)
    };

    /** processor may be null (a strip that does nothing). */
    explicit AutomationRecorder (InternalPlugin* processor);
    ~AutomationRecorder() override;

    /** Removes every step sequencer that was recorded, from the last slot to the first; the only
        slot becomes a blank one instead. */
    void clearRecorded();

    RecButton& getRecordButton() noexcept { return *recButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    ML_Slider& getLengthSlider() noexcept { return lengthSlider; }
    ML_Slider& getSyncSlider() noexcept { return syncSlider; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor;
    juce::TextButton clearButton { "X" };
    ML_Slider lengthSlider, syncSlider;
    juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageFitted };
    std::unique_ptr<RecButton> recButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationRecorder)
};
