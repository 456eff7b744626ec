#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/LockFreeQueue.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"

#include <atomic>
#include <vector>

/** The base of every modulator, and on its own the blank slot: it produces nothing and its editor
    offers the kinds to choose from. A processor evaluates each of its slots once per block into an
    evaluation record (ModState) and adds the record's output to the parameters linked to the slot.

    Every modulator has a colour (a tenth of the hue circle on from the previous one created in the
    process), an icon per kind, the parameters "Sync", "Range" and "Loop Mode", and a display path
    that carries one value per evaluated block from the audio thread to the modulator tiles.

    Threads:
    - processAutomation and updateQueue: the audio thread. updateQueue only tries stateLock, so a block
      in which another thread changes the record list shows no new display value.
    - addState, removeState, getNumActiveStates, getActiveState: any thread, always under stateLock
      (the owner may create records inside its block evaluation).
    - displayQueue has one writer (updateQueue) and one reader (getLatestData, message thread);
      recentValues and recentWritePos belong to the message thread.
    - enabled and type are atomics the audio thread reads; the kind changes only through setType
      (message thread) or in a subclass constructor.
    - construction, destruction, setType, getEditor, getIcon, loadScene and saveScene: the message
      thread, or the owner's scene thread while its output is faded out (scenes). */
class AutoMod : public juce::ReferenceCountedObject,
                public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    /** The kinds; stored as the integer "modType" of a slot record. */
    enum MOD_TYPE : juce::int32
    {
        blankMod = 0,
        lfoMod = 1,
        envFollowerMod = 2,
        adsrMod = 3,
        stepSeqMod = 4,
        metaMod = 5,
        curveMod = 6,
        midiMod = 7
    };

    static constexpr int numModTypes = 8;

    /** The evaluation record of one slot, shared by reference count between the owner's list, the
        modulator's registered records and its display record. Written by the audio thread with plain
        stores, so no other thread reads its fields while blocks run: views read getLatestData and the
        atomics each kind publishes at the end of its block. */
    class ModState : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;

        /** Samples input and output hold without growing, so blocks up to this length never
            allocate on the audio thread. */
        static constexpr int reservedSamples = 3008;

        /** A record with both arrays reserving max (capacity, reservedSamples) floats. Allocates:
            create records off the audio thread where possible. Any thread. */
        explicit ModState (int capacity = reservedSamples);

        static Ptr create (int capacity = reservedSamples) { return Ptr (new ModState (capacity)); }

        /** Grows output to at least n elements (new ones 0) and returns its first sample, or nullptr
            for n <= 0. Allocates only when n exceeds the capacity. Audio thread. */
        float* prepareOutput (int n) noexcept;

        /** Reserves room for blocks of n samples in both arrays. Allocates: never the audio thread. */
        void reserve (int n);

        /** Forgets everything a previous modulator left: empties output without giving its storage
            back and zeroes the bookkeeping, so a new kind starts from silence. Under the owner's
            locks, while the record is registered with no modulator. */
        void resetForNewOwner() noexcept;

        /** The last output value, 0 when output is empty. */
        float getLastOutput() const noexcept { return output.isEmpty() ? 0.0f : output.getLast(); }

        juce::uint64 sampleCounter = 0;
        float inputLevel = 0.0f;
        juce::Array<float> input;  // nothing fills it; readers fall back to inputLevel
        juce::Array<float> output;
        int numSamples = 0;
        float position = 0.0f;
        juce::int32 stage = 0;
        bool running = false;
        float stageStartLevel = 0.0f;
        float lastValue = 0.0f;
        float peakLevel = 0.0f;
        float heldLevel = 0.0f;
        float holdCount = 0.0f;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModState)
    };

    static constexpr int displayQueueSize = 100;
    static constexpr int recentValueCount = 70;

    /** A blank modulator with the next colour of the process. Message thread (or the scene thread). */
    AutoMod();
    ~AutoMod() override;

    //==============================================================================
    /** Produces one block into state. A blank or disabled modulator leaves the record untouched.
        Audio thread. */
    virtual void processAutomation (ModState::Ptr state);

    /** Restores the kind's own settings from its slot record. */
    virtual void loadScene (juce::ValueTree record);

    /** Writes the kind's own settings into its slot record (the owner writes "modType"). */
    virtual void saveScene (juce::ValueTree record);

    /** The kind's editor; the caller owns it. Message thread. */
    virtual juce::Component* getEditor();

    //==============================================================================
    MOD_TYPE getType() const noexcept { return type.load (std::memory_order_relaxed); }

    /** Stores the kind; sends a change message only when it differs. Message thread. */
    void setType (MOD_TYPE newType);

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled, std::memory_order_relaxed); }

    juce::Colour getColour() const noexcept { return colour; }

    /** Registers a record unless it is already registered (by identity); null is ignored. */
    void addState (const ModState::Ptr& state);

    /** Unregisters the first entry that is this record; nothing when absent. A record that was the
        display record stops being it, so it is released on this thread rather than the audio thread. */
    void removeState (const ModState* state);
    void removeState (const ModState::Ptr& state) { removeState (state.get()); }

    int getNumActiveStates() const;

    /** The registered record at index, or null. */
    ModState::Ptr getActiveState (int index) const;

    /** The record whose output feeds the display (may be null). Any thread but the audio thread. */
    ModState::Ptr getDisplayState() const;

    /** The end-of-block hook every kind calls after filling state: makes it the display record and
        offers its last output value to the display queue. Does nothing while another thread holds
        stateLock or when no record is registered. Never blocks, allocates or posts. Audio thread. */
    void updateQueue (const ModState::Ptr& state) noexcept;

    /** The 70 most recent block values, oldest first; drains the display queue when more than 2
        values wait. Message thread. */
    juce::Array<float> getLatestData();

    /** The kind's icon from the look and feel's icon table; empty for unknown kinds or when the default
        look and feel carries no icon table. Message thread. */
    juce::Path getIcon() const;

    /** The icon of a kind (kinds 2 and 6 share one); empty as getIcon's. Message thread. */
    static juce::Path getIconFor (MOD_TYPE kind);

    /** Process-wide count of modulators created so far; never reset. Any thread. */
    static float getModIndex() noexcept { return modIndex.load(); }

protected:
    /** Makes state the display record, e.g. a kind's own record before the first block. */
    void setDisplayState (const ModState::Ptr& state);

    LockFreeQueue displayQueue;
    juce::Array<float> recentValues;
    int recentWritePos = 0;

    // Reserved at construction; a vector never gives storage back on removal, so registering up to
    // reservedActiveStates records and removing them never allocates (the owner may do it on the
    // audio thread).
    static constexpr size_t reservedActiveStates = 16;
    std::vector<ModState::Ptr> activeStates;
    juce::CriticalSection stateLock;
    ModState::Ptr displayState;

    // A display record replaced on the audio thread waits here so that its last reference goes on the
    // message thread; the flag tells getLatestData there is one to let go.
    ModState::Ptr retiredDisplayState;
    std::atomic<bool> displayStateRetired { false };

    juce::SharedResourcePointer<MySharedData> sharedData;

public:
    //==============================================================================
    // Fields the owner and the tiles use directly. Declared last so they go first on destruction,
    // ahead of the shared state and the records.

    /** Only an enabled modulator produces output (MetaMod excepted). Any thread; audio thread. */
    std::atomic<bool> enabled { true };

    /** Set at construction and never changed, so the audio thread reads it freely. */
    juce::Colour colour;

    /** Set by a processor that builds this modulator into one of its own slots. Message thread. */
    bool builtIn = false;

    /** The parameter this modulator was created for. Message thread. */
    juce::WeakReference<MidiParam> baseParam;

    /** The kind; read anywhere, written only by setType or a subclass constructor. */
    std::atomic<MOD_TYPE> type { blankMod };

    MidiParam sync { "Sync", { 0.0f, 1.0f } };
    MidiParam range { "Range", { 0.0f, 1.0f } };
    MidiParam loopMode { "Loop Mode", { 0.0f, 1.0f } };

private:
    void setUpBaseParameters();

    static inline std::atomic<float> modIndex { 0.0f };
    static juce::Colour colourAt (float index);

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};
