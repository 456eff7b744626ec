#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/ModSlots.h"
#include "core/ParameterChanges.h"
#include "core/Quantization.h"

#include <array>
#include <atomic>
#include <optional>

/** One recorded automation point: a value at a time in samples. */
struct RealTimeCurve
{
    float value = 0.0f;
    double time = 0.0;
};

/** The state behind one or more linked parameters: the plain value the audio code reads, the normalised
    value the host sees, the ranges of the three quantisation modes, default, units, modulation amounts per
    modulator slot, the modulation buffers the editor draws, the enabled and gesture switches, display
    colour and icons, and its listeners. Parameters that share one object change together.

    Threads, member by member:
    - value, normalised value, modulation amounts, quantisation mode, grid, scale, key and integer flag,
      the switches and the recording flag are atomics: any thread reads and writes them without a lock.
    - modValue and modBuffer belong to the audio thread's modulation pass; visualModValue and the visual
      buffer are written by the audio thread at block end and read by the editor, element by element.
    - the display colour is one atomic word: the settings load sets it on the load/save thread (the live
      switch's colour) while an editor being built reads it.
    - ranges, units, defaults and icons change on the message thread (or on the load/save thread
      while the output is faded out). Nothing in this class reads them on the audio thread; a parameter
      converting a MIDI-learned value there reads the ranges without a guard.
    - listeners are added and removed on the message thread, never while another thread may be telling
      them; they are told on whichever thread changed the value (several threads may tell at once).
    - automation points and the curve built from them are guarded by their own lock; the audio thread
      never touches them.

    Nothing here posts a message: a notification meant for the message thread raises a flag that the
    owning parameter's message-thread timer collects (deliverPendingMessage, the switch change counts). */
class ParameterValueObject : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    /** Ranges and texts of one quantisation mode. */
    struct QuantProperties
    {
        bool available = false;                     // the mode is offered for this parameter
        juce::NormalisableRange<float> maxRange;    // the host's normalised 0..1 spans this
        juce::NormalisableRange<float> currentRange; // the user's narrowing; values are clamped into it
        int key = 0;                                // base key 0..11 (pitch set only)
        bool keySelectable = false;                 // the menu offers the base key (pitch set only)
        juce::String units;
        float defaultValue = 0.0f;                  // linear proportion 0..1 of the max range
    };

    /** Orders automation points by ascending time. */
    struct RealTimeDataSorter
    {
        static int compareElements (const RealTimeCurve& a, const RealTimeCurve& b) noexcept
        {
            return a.time < b.time ? -1 : (b.time < a.time ? 1 : 0);
        }
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called on the thread that changed the value. */
        virtual void PVO_Changed (ParameterValueObject&) = 0;
    };

    /** Samples the modulation buffers hold; no block touches more than this many. */
    static constexpr int modBufferSize = 2048;

    /** Message thread (or whichever thread builds the owning parameter). */
    ParameterValueObject();

    /** With range as the unquantised ranges, conversion functions included. A range's conversion
        functions are fixed here, before any other thread can convert through the object: every later
        range change takes bounds, interval and skew only. */
    explicit ParameterValueObject (const juce::NormalisableRange<float>& unquantisedRange);

    /** Tells no listener. */
    ~ParameterValueObject() override;

    //==============================================================================
    // Value

    /** The plain value, modulation included. Any thread; audio thread. */
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }

    /** Stores v (magnitudes of 1e-8 or less as 0). Nothing when v equals the stored value or is not a
        finite number. With notify, every listener is told at once on this thread, most recently added
        first. Any thread; audio thread (where listeners may only raise flags for the message thread). */
    void setValue (float v, bool notify);

    /** The value's linear position inside the active current range (0 for an empty range). */
    float getValueProp() const noexcept;

    /** Stores the value at linear position p of the active current range, notifying listeners. */
    void setValueProp (float p);

    /** The unmodulated normalised value as last set through a parameter. Any thread. */
    float getNormalisedValue() const noexcept { return normalisedValue.load (std::memory_order_relaxed); }
    void setNormalisedValue (float n) noexcept
    {
        if (n == getNormalisedValue())
            return;

        normalisedValue.store (n, std::memory_order_relaxed);
        ParameterChanges::note();
    }

    //==============================================================================
    // Ranges, defaults and units (message thread, or the load/save thread while a scene loads)

    /** The active mode's ranges: the beat set's in beat mode, the pitch set's in pitch mode, else the
        unquantised set's. Callers may read and write them; a writer notes the change
        (ParameterChanges::note), as the setters below do. */
    juce::NormalisableRange<float>& getMaxRange() noexcept { return activeSet().maxRange; }
    const juce::NormalisableRange<float>& getMaxRange() const noexcept { return activeSet().maxRange; }
    juce::NormalisableRange<float>& getCurrentRange() noexcept { return activeSet().currentRange; }
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept { return activeSet().currentRange; }

    /** The unquantised max range, whatever the mode. */
    const juce::NormalisableRange<float>& getBaseRange() const noexcept { return unquantisedSet.maxRange; }

    /** Both active ranges become lo..hi; interval and skew stay. */
    void setMaxRange (float lo, float hi);

    /** The active current range becomes lo..hi. */
    void setRange (float lo, float hi);

    /** The active current range becomes a copy of the active max range. */
    void resetToMaxRange();

    /** One mode's current range becomes range, whatever the active mode (scene loading restores all
        three). The value is not clamped. */
    void setCurrentRangeOf (QuantizeType type, const juce::NormalisableRange<float>& range);

    /** Unquantised ranges back to 0..1 and the mode to none. */
    void resetRanges();

    /** Copies all three quantisation sets (availability, ranges, key, key flag, units, default). */
    void copyRanges (const ParameterValueObject& other);

    /** Sets the active max range's skew. Skews that are not positive finite numbers are ignored. */
    void setSkewFactor (double skew);

    /** The default as a linear proportion of the max range: the beat set's while a grid is set, else the
        unquantised set's while no scale is set, else the pitch set's. */
    float getDefaultValue() const noexcept;

    /** Stores the default into the set getDefaultValue reads; a plain default is taken as its linear
        proportion of the active max range, whatever the skew (0 for an empty range). */
    void setDefaultValue (float v, bool isNormalised);

    const juce::String& getCurrentUnits() const noexcept { return currentUnits; }

    /** Whether the shown units are "meas": the text itself changes under a reader on another thread,
        this answer can be read on any. */
    bool showsMeasures() const noexcept { return unitsAreMeasures.load (std::memory_order_relaxed); }

    /** Sets the shown units and the unquantised set's units, which come back when quantisation is off. */
    void setCurrentUnits (const juce::String& units);

    //==============================================================================
    // Quantisation (setters on the message thread or the load/save thread; the getters and quantizeValue
    // on any thread)

    int getQuantizeType() const noexcept { return quantizeType.load (std::memory_order_relaxed); }
    bool isQuantizing() const noexcept { return getQuantizeType() != static_cast<int> (QuantizeType::none); }
    bool isQuantizingBeat() const noexcept { return getQuantizeType() == static_cast<int> (QuantizeType::beat); }
    bool isQuantizingPitch() const noexcept { return getQuantizeType() == static_cast<int> (QuantizeType::pitch); }

    int getBeatGrid() const noexcept { return beatGrid.load (std::memory_order_relaxed); }
    int getPitchScale() const noexcept { return pitchScale.load (std::memory_order_relaxed); }
    int getQKey() const noexcept { return pitchKey.load (std::memory_order_relaxed); }

    /** Values are truncated to whole numbers; set by the "all ints" grid or by the owning processor. */
    bool isIntegerOnly() const noexcept { return integerOnly.load (std::memory_order_relaxed); }
    void setIntegerOnly (bool shouldBeIntegerOnly) noexcept
    {
        integerOnly.store (shouldBeIntegerOnly);
        ParameterChanges::note();
    }

    /** Sets a mode's ranges (and, for pitch, its key and key flag); beat and pitch become available with
        their units. Changes neither the active mode nor the value. Unknown types do nothing. Like every
        range change after construction it takes range's bounds, interval and skew, never its
        conversion functions, which other threads may be calling. */
    void setQProps (QuantizeType type, const juce::NormalisableRange<float>& range, int key = 0,
                    bool keySelectable = false);

    /** A copy of a mode's set (the unquantised set for unknown types). */
    QuantProperties getQProps (QuantizeType type) const;

    /** Switches beat quantisation to a grid (0 turns it off); "all ints" grids only make the parameter
        integer-valued. The value is clamped into the new current range, telling listeners if it moves. */
    void setBeatQuant (BeatQuantizations::Beat grid);

    /** Switches pitch quantisation to a scale mask (1 or less turns it off, leaving any beat grid). The
        value is clamped into the new current range, telling listeners if it moves. */
    void setPitchQuant (MusicalScales::Scale mask);

    /** The pitch set's base key. */
    void setQKey (int key);

    /** The plain value snapped by the beat grid, else by the scale, else unchanged. Any thread; audio
        thread. */
    float quantizeValue (float v) const noexcept;

    /** Carries out a quantisation menu result (scale, grid or key); false for codes of other families. */
    bool applyQuantMenuCode (int resultCode);

    //==============================================================================
    // Listeners

    /** Adds a listener; null or one already present is ignored. Message thread. */
    void add_PVO_Listener (Listener* listener);

    /** Message thread. */
    void remove_PVO_Listener (Listener* listener);

    /** Synchronous: tells every listener now, on this thread. Otherwise raises a flag that
        deliverPendingMessage collects on the message thread; nothing is posted, so any thread may ask. */
    void sendMessage (bool synchronous);

    /** Tells every listener when a message was asked for since the last call; true when it did. The
        owning parameter calls it from its message-thread timer. Message thread. */
    bool deliverPendingMessage();

    //==============================================================================
    // Modulation

    /** The amount of a slot; 0 for a negative slot or one at or past maxModSlots. Asking for a slot
        past the used count extends the count (the new entries read 0). Any thread; audio thread. */
    float getModScalar (int slot) noexcept;

    /** Stores a slot's amount, extending the used count. Slots outside 0..maxModSlots-1 are ignored.
        Any thread. */
    void setModScalar (int slot, float amount) noexcept;

    /** Slots that have been asked for or set; never shrinks, never exceeds maxModSlots. Any thread. */
    int getNumModScalars() const noexcept { return numModScalars.load (std::memory_order_acquire); }

    /** The sum of the used amounts; non-zero while any modulator moves this parameter. Any thread. */
    float getModScalarSum() const noexcept;

    /** Zeroes the block's modulation and the first min(numSamples, 2048) buffer samples. Audio thread. */
    void clearModBuffer (int numSamples) noexcept;

    /** Publishes the block's modulation and its first min(numSamples, 2048) buffer samples to the
        editor. Audio thread. */
    void commitVisualModulation (int numSamples) noexcept;

    /** The block's normalised modulation offset. Audio thread. */
    float getModValue() const noexcept { return modValue.load (std::memory_order_relaxed); }
    void addModValue (float offset) noexcept;

    /** Adds amount times a slot's output into the block's modulation buffer, at most 2048 samples.
        Audio thread. */
    void addToModBuffer (const float* output, float amount, int numSamples) noexcept;

    /** The block's modulation buffer, modBufferSize samples. Audio thread. */
    const float* getModBuffer() const noexcept { return modBuffer.data(); }

    /** The last completed block's modulation offset. Any thread; the editor reads it. */
    float getVisualModValue() const noexcept { return visualModValue.load (std::memory_order_relaxed); }

    /** Copies up to 2048 samples of the last completed block's modulation; returns how many. Any thread. */
    int copyVisualModBuffer (float* destination, int numSamples) const noexcept;

    //==============================================================================
    // Switches (any thread; parameters notice changes by polling the change counts on the message thread)

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    void setEnabled (bool shouldBeEnabled) noexcept;
    juce::uint32 getEnabledChangeCount() const noexcept { return enabledChanges.load (std::memory_order_acquire); }

    /** True while a gesture runs on one of the parameters sharing this object. */
    bool isGesturing() const noexcept { return gesture.load (std::memory_order_relaxed); }
    void setGesture (bool isRunning) noexcept;
    juce::uint32 getGestureChangeCount() const noexcept { return gestureChanges.load (std::memory_order_acquire); }

    /** A display flag for widgets (set while a step sequencer records the parameter). It never makes
        value changes record automation points. */
    bool isRecording() const noexcept { return recording.load (std::memory_order_relaxed); }
    void setRecording (bool isRecordingNow) noexcept { recording.store (isRecordingNow, std::memory_order_relaxed); }

    //==============================================================================
    // Display (message thread)

    /** Widgets show and drive the value as a two-state button (set by the button widgets and by owners
        of on/off parameters). */
    bool isButton = false;

    void setIconPath (const juce::Path& path) { iconPath = path; }
    void setOnIconPath (const juce::Path& path) { onIconPath = path; }
    const juce::Path& getIconPath() const noexcept { return iconPath; }
    const juce::Path& getOnIconPath() const noexcept { return onIconPath; }

    /** The icon shown while the value is 0 (getIcon) or above 0 (getOnIcon): the state's path, its fill
        and, on a 1.75-pixel stroke with curved joints and butt ends, its stroke fill. A path never set
        is empty. */
    juce::DrawablePath getIcon() const;
    juce::DrawablePath getOnIcon() const;

    /** Gives one state (on or off) fills of its own; until then it takes the secondary fill as its fill
        and the colour fill as its stroke fill, whatever setColor sets later. */
    void setIconFills (bool on, const juce::FillType& fill, const juce::FillType& strokeFill);

    /** Colour and fill become c; the secondary fill too when full, else c at a third of its alpha.
        Any thread. */
    void setColor (juce::Colour c, bool full) noexcept;

    /** The display colour, opaque. Any thread. */
    juce::Colour getColor() const noexcept { return getColourAsSet().withAlpha (1.0f); }

    /** The colour as set, alpha included (above 0 means a colour was set). Any thread. */
    juce::Colour getColourAsSet() const noexcept;

    /** The fills setColor made (white until it is called). Any thread. */
    juce::FillType getColourFill() const;
    juce::FillType getSecondaryFill() const;

    //==============================================================================
    // Automation points (never the audio thread: every access takes the points' lock)

    /** Adds a point unless one exists at exactly this time; the value becomes that of the latest point.
        Listeners are not told. */
    void addRealTimePoint (float pointValue, float time);

    int getNumRealTimePoints() const;

    /** Renders the points into one block of per-sample values, ramping 0.5 ms towards each new point
        and consuming at most one point per sample. */
    const juce::Array<float>& buildAutomationCurve (int numSamples, int sampleRate);

private:
    void showUnits (const juce::String& units);

    QuantProperties& activeSet() noexcept;
    const QuantProperties& activeSet() const noexcept;
    QuantProperties& defaultSet() noexcept;
    const QuantProperties& defaultSet() const noexcept;

    void clampValueIntoCurrentRange();
    void notifyListeners();

    juce::Array<float> automationCurve;
    juce::DrawablePath makeIcon (bool on) const;

    juce::Path iconPath, onIconPath;
    struct IconFills
    {
        juce::FillType fill, stroke;
    };
    std::optional<IconFills> ownIconFills[2]; // off, on

    // The colour's ARGB in the low 32 bits, with whether setColor was called and whether it was full:
    // one word, so a reader sees one call's colour and fills whole, never half of two.
    static constexpr juce::uint64 colourSetBit = juce::uint64 (1) << 32, colourFullBit = juce::uint64 (1) << 33;
    std::atomic<juce::uint64> colourState { juce::Colours::transparentWhite.getARGB() };
    juce::String currentUnits;
    std::atomic<bool> unitsAreMeasures { false };

    std::atomic<int> beatGrid { BeatQuantizations::none };
    std::atomic<int> pitchScale { MusicalScales::none };
    std::atomic<int> pitchKey { 0 };
    std::atomic<bool> integerOnly { false };

    // Fixed storage so that linking a slot on the message thread never moves what the audio thread reads.
    std::array<std::atomic<float>, maxModSlots> modScalars;
    std::atomic<int> numModScalars { 0 };

    std::atomic<float> normalisedValue { 0.0f };
    std::atomic<float> value { 0.0f };
    std::atomic<bool> recording { false };

    float rampValue = 0.0f, rampTarget = 0.0f;
    int rampStepsLeft = 0;
    float rampStep = 0.0f;
    int rampLength = 0;
    double rampSampleRate = 0.0;

    std::atomic<float> modValue { 0.0f };
    std::array<float, modBufferSize> modBuffer {};
    int modBufferWritten = 0; // audio thread: modBuffer is zero from here on
    std::atomic<float> visualModValue { 0.0f };
    std::array<std::atomic<float>, modBufferSize> visualModBuffer;

    QuantProperties pitchSet, unquantisedSet, beatSet;
    std::atomic<int> quantizeType { static_cast<int> (QuantizeType::none) };

    juce::ListenerList<Listener> listeners;
    std::atomic<bool> messagePending { false };

    std::atomic<bool> gesture { false };
    std::atomic<bool> enabled { true };
    std::atomic<juce::uint32> gestureChanges { 0 }, enabledChanges { 0 };

    juce::Array<RealTimeCurve> realTimePoints;
    juce::CriticalSection realTimePointsLock;

    JUCE_DECLARE_NON_COPYABLE (ParameterValueObject)
};
