#pragma once

#include "engine/modulation/AutoMod.h"
#include "engine/modulation/Curve.h"

#include <atomic>
#include <memory>

/** The curve modulator: plays a drawn curve from position 0 to 1 over "Rate" milliseconds (or
    measures, with "Sync" on or "Rate" in "meas" units), once per trigger or looping ("Loop Mode"),
    scaled by "Depth". A trigger is the block's input level rising through 0.5.

    In one-shot mode the output holds the curve's start value until the first trigger, plays one pass
    after each trigger and then holds the end value; in loop mode it runs from the start and each
    trigger restarts the pass.

    Per record it keeps: sampleCounter, the samples since the last trigger (since the record's start in
    loop mode), from which every position is computed exactly however long it runs; position, the
    milliseconds into the current pass (for the editor); running, a one-shot pass is playing;
    lastValue, the previous block's input level.

    Threads: processAutomation on the audio thread, where it reads the curve's last published nodes
    without a lock (Curve::getValueAt) and never allocates for blocks up to ModState::reservedSamples. Parameters
    and the curve are edited on the message thread; scenes load on the load/save thread. The listener
    registrations happen on the message thread (posted there when built elsewhere). */
class CurveMod : public AutoMod,
                 private juce::ChangeListener
{
public:
    /** Any thread but the audio thread; listening starts once the message thread has run. */
    CurveMod();
    ~CurveMod() override;

    /** One block into state. Audio thread. */
    void processAutomation (ModState::Ptr state) override;

    /** Restores "Rate", "Depth", "Loop Mode", "Sync" (each only when the record holds it) and, when
        the record has a "curve" child, the curve. */
    void loadScene (juce::ValueTree record) override;

    /** Writes the four parameters, then a "curve" child with the curve's scene. */
    void saveScene (juce::ValueTree record) override;

    juce::Component* getEditor() override;

    Curve& getCurve() noexcept { return curve; }

    MidiParam rate { "Rate", { 0.0f, 1.0f } };
    MidiParam depth { "Depth", { 0.0f, 1.0f } };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshRateUnits();

    /** One pass in milliseconds from "Rate", "Sync" and the transport. Audio thread. */
    double getPassLengthMs() const noexcept;

    /** Listens to the base's "Sync" and "Loop Mode" for this modulator. Those outlive this part of
        the object and may deliver a change on the message thread while a scene load ends the
        modulator elsewhere: the relay is cut off first (a callback in progress finishes before) and
        is let go on the message thread, after anything already queued to it. */
    class BaseParamRelay;
    std::shared_ptr<BaseParamRelay> baseParamRelay;

    Curve curve;

    // Whether "Rate" shows measures; its units are text, read here on the message thread only.
    std::atomic<bool> rateInMeasures { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveMod)
};
