#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/MidiLearners.h"
#include "core/ParameterValueObject.h"

#include <atomic>

/** Cleared by the master processor when the host posts gesture ends late (it wants the end only once
    the value has rested): gesture begin and end then reach the host from the message thread, the end
    100 ms after the last value change. True in every other host. */
extern std::atomic<bool> DawSupportsSyncAutomation;

/** The system's parameter: the host's view (normalised values, text, steps, gestures) and MIDI learn
    over a shared ParameterValueObject, which holds the value, ranges, units, quantisation and
    modulation. Parameters linked to each other share one value object and change together.

    updateValue is the one setter every edit goes through; the framework identifier (getParameterID)
    and the scene/settings key are both the MIDI-learn identifier: the construction name reduced to
    ASCII letters, digits and underscore.

    Threads:
    - updateValue runs on its caller's thread without a lock: widgets and menus on the message thread,
      the host through setValue (which tells nobody), scene loading on the load/save thread, MIDI on the
      audio thread (onMidiMatched).
    - host notification, change messages from other threads than the message thread, and everything a
      MIDI-driven change announces (value-object listeners, host, widgets, gesture begin and end) are
      handed to the message thread through MessageThreadHandOver: nothing posts from the audio thread.
    - ranges, units, linking, scenes and settings: message thread, or the load/save thread while the
      output is faded out. */
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  private juce::Timer
{
public:
    /** A parameter with its own value object over range. Message thread. */
    MidiParam (juce::String name, juce::NormalisableRange<float> range);

    /** A parameter over an existing value object; the name sets the learner identity only when it is
        not empty. */
    MidiParam (juce::String name, juce::ReferenceCountedObjectPtr<ParameterValueObject> shared);

    /** A proxy of target: shares its value object, shows its name and custom prefix, copies its save
        mode, but keeps its own identifier (name, or target's identifier when name is empty). */
    MidiParam (juce::String name, MidiParam& target);

    ~MidiParam() override;

    //==============================================================================
    // Linking (message thread)

    /** Shares target's value object (a fresh one, with an empty display name, when target is null). */
    void linkToParam (MidiParam* target, bool takeName, bool copyRanges);

    /** Adopts p (null leaves the parameter without value object). copyRanges changes nothing: the
        parameter always takes the ranges of the object it adopts. */
    void setParam (ParameterValueObject* p, bool copyRanges);

    ParameterValueObject* getParam() const noexcept { return param.get(); }

    //==============================================================================
    // Enabled and gestures

    bool isEnabled() const noexcept;
    void setEnabled (bool shouldBeEnabled);
    bool isGesturing() const noexcept;

    /** Any thread: off the message thread the host hears of it through the hand-over. */
    void startGesture();
    void endGesture();

    //==============================================================================
    // Value

    /** The one setter: normalised is host-facing (inversion applies); notify tells listeners, widgets
        and the host; time stamps an automation point. Any thread; audio thread with notify false. */
    void updateValue (float normalised, bool notify, double time);

    /** The host's write: nothing when equal to getValue, else updateValue without notification. */
    void setValue (float newValue) override;

    /** The host-facing normalised value. Any thread. */
    float getValue() const override;

    /** The plain value, modulation included; 0 without value object. Any thread; audio thread. */
    float getParamValue() const noexcept { return param != nullptr ? param->getValue() : 0.0f; }

    void setParamValue (float plain);
    float getParamValueProp() const;
    float quantizeValue (float v) const noexcept;

    /** The plain value a stored normalised value gives with modulation added: limited to the current
        range, quantised, limited to the full range and truncated for integer-only values. The one
        law both a value change and the master's modulation pass use. Any thread; audio thread. */
    float modulatedPlainValue (float normalised, float modulation) const noexcept;

    /** Tells the host the current value from the message thread. Any thread; audio thread. */
    void notifyHost() noexcept;

    float getModValue() const noexcept;
    void setModValue (float x) noexcept;
    float getVisualModValue() const noexcept;
    bool isAutomating() const noexcept;

    //==============================================================================
    // Ranges, units, default, text

    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    const juce::NormalisableRange<float>& getMaxRange() const noexcept { return getNormalisableRange(); }
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept;

    void setMaxRange (float lo, float hi);
    void setRange (float lo, float hi);
    void setSkewFactor (double skew);
    void setSkewFactorFromMidPoint (double mid);
    float getSkewedValue (float p) const;
    float getUnskewedValue (float p) const;

    void setDefaultValue (float v, bool isNormalised);
    float getDefaultValue() const override;

    juce::String getUnits() const;
    /** getUnits() == "meas", safe to ask on the audio thread. */
    bool unitsAreMeasures() const noexcept;
    juce::String getLabel() const override { return getUnits(); }
    void setUnits (const juce::String& units);

    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::String getCurrentValueAsText() const override;
    juce::String getName (int maximumLength) const override;

    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return false; }
    bool isOrientationInverted() const override { return isInverted(); }
    bool isBoolean() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;

    //==============================================================================
    // Quantisation (forwarded to the value object)

    void setQProps (QuantizeType type, juce::NormalisableRange<float> range, int key = 0, bool keySelectable = false);
    bool isQuantizing() const noexcept;
    void setBeatQuant (BeatQuantizations::Beat grid);
    void setPitchQuant (MusicalScales::Scale mask);
    void setQKey (int key);

    //==============================================================================
    // MIDI learn

    /** A mapped message arrived: toggles flip, momentary parameters ignore releases while held, then a
        gesture around updateValue. The value is set at once; everything it announces is handed to the
        message thread. Audio thread. */
    void onMidiMatched (float v, double time) override;
    int getMidiValue() override;

    void PVO_Changed (ParameterValueObject& o) override;

    //==============================================================================
    // Scenes and settings (message thread or load/save thread)

    void saveScene (juce::ValueTree parent);

    /** withValue false takes everything but the value, which the caller has put in place already. */
    void loadScene (juce::ValueTree parent, bool withValue = true);

    /** Only the value of the parameter's child in parent (its default when the child has none), set
        without telling the host: what a host restore puts in place, which the host reads back itself
        and must not record as an edit. Any thread but the audio thread. */
    void loadSceneValue (juce::ValueTree parent);

    /** Writes the current value into the parameter's child of parent, leaving its other keys. */
    void saveSceneValue (juce::ValueTree parent) const;
    void saveSettings (juce::ValueTree settings);
    void loadSettings (juce::ValueTree settings);

    //==============================================================================
    /** Modulation indicator colour; the modulation pass tints it. Any thread. */
    juce::Colour getModColour() const noexcept { return juce::Colour (modColour.load (std::memory_order_relaxed)); }
    void setModColour (juce::Colour c) noexcept { modColour.store (c.getARGB(), std::memory_order_relaxed); }

    /** True once the parameter was handed to a processor (it has a host index). */
    bool hasHostIndex() const noexcept { return getParameterIndex() >= 0; }

    enum ButtonMode
    {
        continuous = 0,
        toggle = 1,
        momentary = 2
    };

    // Owners fill these; widgets and the processor read them (message thread unless said otherwise).
    juce::StringArray valueNames;
    bool valueNamesAreNumbers = false;
    std::atomic<bool> showVisualModulation { false }; // read by the audio thread's modulation pass
    int saveMode = 0;                                 // 0 scene, 1 host state and settings, 2 settings only
    juce::String customPrefix;
    std::atomic<int> buttonMode { continuous };       // read by onMidiMatched on the audio thread
    bool highlightWhenOff = false;                    // the button draws the off state in a highlight colour

private:
    /** The normalised value a scene record asks for: the default when it holds none or (with a line
        in the log naming the parameter) something that is not a finite number; a number beyond the
        range is clamped into it, with a line as well. */
    float sceneValueOf (const juce::ValueTree& record) const;

    void handOverOnMessageThread (juce::uint32 bits) override;
    void timerCallback() override;

    void updateValueInternal (float normalised, bool notify, double time, bool deferAnnouncements);
    void attachTo (ParameterValueObject* p);
    void detachFromParam();
    void beginHostGesture();
    void endHostGesture();
    void followSharedSwitches();

    static constexpr juce::uint32 hostNotifyBit = firstSubclassHandOverBit << 0;
    static constexpr juce::uint32 beginGestureBit = firstSubclassHandOverBit << 1;
    static constexpr juce::uint32 endGestureBit = firstSubclassHandOverBit << 2;
    static constexpr juce::uint32 paramChangeBit = firstSubclassHandOverBit << 3;

    ParameterValueObject::Ptr param;
    std::atomic<juce::uint32> modColour { juce::Colours::white.getARGB() };
    std::atomic<juce::uint32> lastUpdateMs { 0xffffffffu };
    std::atomic<float> lastUpdateValue { -1.0f };

    // Message thread: the switch change counts last seen, and whether the host has an open gesture
    // from this parameter.
    juce::uint32 seenGestureChanges = 0, seenEnabledChanges = 0;
    bool hostGestureOpen = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE (MidiParam)
};
