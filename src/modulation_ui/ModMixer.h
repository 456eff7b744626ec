#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "modulation_ui/AutoModLayout.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;
class MidiParam;

/** A small floating popup with, for one parameter of a processor, the modulation amount of every
    modulator slot side by side: a vertical amount slider (-100 to 100 percent, with bars that follow
    the slot's output) per slot and, below it, a button
    named "mod " and the slot number that opens the processor's modulation panel on that slot.

    Its creator places it and puts it on the desktop; it removes and deletes itself (deferred) once
    neither it nor a child has the keyboard focus, after a slot button, or at shutdown.

    Threads: message thread only. Amounts go to the parameter's value object, which the audio thread
    reads without a lock. */
class ModMixer : public ColorShiftingComponent,
                 private juce::ChangeListener,
                 private juce::DeletedAtShutdown
{
public:
    static constexpr int mixerHeight = 150;

    /** The size for a processor with the given number of slots. */
    static juce::Rectangle<int> sizeFor (int numSlots) noexcept { return { 0, 0, 30 * numSlots + 10, mixerHeight }; }

    /** processor may be null (an empty mixer); parameterIndex is the parameter's place in its list. */
    ModMixer (InternalPlugin* processor, int parameterIndex);
    ~ModMixer() override;

    int getParameterIndex() const noexcept { return parameterIndex; }
    int getNumSlots() const noexcept { return sliders.size(); }
    ModSlider* getAmountSlider (int slot) const noexcept { return sliders[slot]; }
    juce::Button* getSlotButton (int slot) const noexcept { return buttons[slot]; }

    /** Shows the amounts on another parameter of the processor. */
    void setFocusedParam (int index);

    /** The first slot whose button is on, turning that button off; -1 when none is. */
    int getModLayoutTriggered();

    /** Rebuilds one slider and one button per slot; empty while the processor loads or saves. */
    void refreshUI();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void focusLost (FocusChangeType cause) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    MidiParam* getParam() const;
    void closeSoon (bool evenWithFocus);

    juce::WeakReference<InternalPlugin> processor;
    int parameterIndex = -1;
    juce::OwnedArray<ModSlider> sliders;
    juce::OwnedArray<juce::DrawableButton> buttons;
    juce::ComponentDragger dragger;
    bool closing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModMixer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMixer)
};
