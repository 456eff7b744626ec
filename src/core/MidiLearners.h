#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MessageThreadHandOver.h"
#include "core/MidiMessageParsed.h"
#include "core/ParameterChanges.h"

#include <atomic>

/** Result codes of the MIDI-learn menu. They share one number space with the rest of a parameter's
    context menu (11, 12, 13 and the 30000 to 69999 families). */
namespace MidiLearnMenuCodes
{
inline constexpr int addMidiTrigger = 221;
inline constexpr int clearShortcuts = 222;

/** Mapped items are shown for information only: base + mapping index, far above every other code. */
inline constexpr int mappedItemBase = 100000;
} // namespace MidiLearnMenuCodes

/** The glow drawn around a control while it waits for a MIDI message: a blurred tinted copy of the
    control, the control itself, and a faint wash of the colour over the whole area. Message thread. */
class MidiGlowEffect : public juce::ImageEffectFilter
{
public:
    MidiGlowEffect() = default;

    void setGlowProperties (float newRadius, juce::Colour newColour);
    float getRadius() const noexcept { return radius; }
    juce::Colour getColour() const noexcept { return colour; }

    void applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float scaleFactor, float alpha) override;

private:
    float radius = 2.0f;
    juce::Colour colour { juce::Colours::transparentBlack };
};

/** The MIDI-learn side of a parameter: its settings identifier and display name, its learned mappings
    (notes and controllers), the learn menu, and the per-block matching that turns mapped messages into
    normalised values for onMidiMatched.

    Mappings are stored in memory and, newest first, as "mapEntry" children of
    settingsTree / identifier / "midiMap".

    Threads:
    - processMidi and processMidiMessage run on the audio thread. They only try the mappings' spin lock:
      while the message thread is changing the mappings, that block's MIDI is not matched for this
      learner. A message learned there is parked in a fixed slot; the mapping, its "mapEntry", the change
      message and the "Mapped " notice are made on the message thread by the hand-over poll.
    - everything else (menus, mapNextMidi, clearMap, setAsFineMessage, mapMidiCommand) runs on the
      message thread; loadMap on the message or load/save thread. These take the spin lock briefly while
      they change the mappings. */
class MidiLearner : public juce::ChangeBroadcaster,
                    protected MessageThreadHandOver::Client
{
public:
    MidiLearner();
    ~MidiLearner() override;

    //==============================================================================
    /** A mapped message arrived with this normalised value. Audio thread (from processMidi), while the
        mappings are locked: an override must not change them. */
    virtual void onMidiMatched (float normalisedValue, double timeStamp);

    /** The current value as a 7-bit MIDI value. */
    virtual int getMidiValue();

    /** Relative encoders are recognised but not acted on. */
    virtual void incrementEncoder();
    virtual void decrementEncoder();

    //==============================================================================
    /** Only ASCII letters, digits and underscore of text. */
    static juce::String filterIdentifier (const juce::String& text);

    /** The identifier becomes the filtered text when that is not empty; the display name becomes text
        when it is still empty. Message thread. */
    void setId (const juce::String& text);

    /** Stores the display name; a learner still called "none" takes its identifier from it. */
    void setName (const juce::String& newName);

    const juce::Identifier& getIdentifier() const noexcept { return identifier; }
    const juce::String& getDisplayName() const noexcept { return name; }

    bool isMidiLearnEnabled() const noexcept { return learnMode.load (std::memory_order_relaxed); }
    bool isMappedToMidi() const noexcept { return numMappings.load (std::memory_order_acquire) > 0; }

    /** Some mapping's last value was exactly 1 (a held note or a controller at its top). Any thread. */
    bool isCurrentlyHeld() const noexcept { return held.load (std::memory_order_relaxed); }

    bool isInverted() const noexcept { return inverted.load (std::memory_order_relaxed); }
    void setInverted (bool shouldBeInverted) noexcept
    {
        inverted.store (shouldBeInverted, std::memory_order_relaxed);
        ParameterChanges::note();
    }

    //==============================================================================
    /** Arms learning: the next note or controller message becomes a mapping. Message thread. */
    void mapNextMidi();

    /** Forgets every mapping and empties the stored map; disarms learning. Message thread. */
    void clearMap();

    /** Adds a copy of m as the newest mapping and stores its "mapEntry". Message thread. */
    void mapMidiCommand (const MidiMessageParsed& m);

    /** Marks the mapping of the same controller (or note) as fine or coarse, in memory and in the map. */
    void setAsFineMessage (const juce::MidiMessage& message, bool fine);

    /** Reads the mappings stored under t / identifier / "midiMap" and keeps t as the settings tree.
        Malformed entries and duplicates of a known mapping are skipped. Message or load/save thread. */
    void loadMap (juce::ValueTree t);

    /** The tree given to the last loadMap (its own "settings" tree before that). */
    juce::ValueTree getSettingsTree() const { return settingsTree; }

    /** A copy of the mappings, oldest first. Message thread. */
    juce::Array<MidiMessageParsed> getMappings() const;

    /** The names of the devices of all mappings, each once. Message thread. */
    const juce::StringArray& getDevices() const noexcept { return devices; }

    //==============================================================================
    /** Matches a block's notes and controllers; true when some event matched. The second buffer is not
        used. Audio thread. */
    bool processMidi (juce::MidiBuffer& input, juce::MidiBuffer& unused, const juce::String& deviceName,
                      float currentNormalisedValue);

    /** The same for one message; learns pitch wheels too and has no fine pass. Audio thread. */
    bool processMidiMessage (const juce::MidiMessage& message, const juce::String& deviceName);

    /** Controllers value / 127, note-on velocity, program number, pitch position / 16129; else 0. */
    static float getNormalizedValue (const juce::MidiMessage& message) noexcept;

    //==============================================================================
    /** With the right button or ctrl held, shows the learn menu at the component and returns true.
        Message thread. */
    bool displayMenuIfAppropriate (juce::Component* component);

    /** The learn menu's items, for embedding in a parameter's context menu. Message thread. */
    juce::PopupMenu getMidiLearnMenu() const;

    /** Answers the learn menu: 221 arms learning, 222 clears the map, anything else does nothing. */
    void midiMenuCallback (int result);

    //==============================================================================
    /** Finds a mapping for message (fine ones only when includeFine), stores the message's normalised
        value as its last value and returns true. Message thread. */
    bool isMappedTo (const juce::MidiMessage& message, const juce::String& deviceName, bool fullCompare,
                     bool includeFine);

    /** The encoder flag of the first mapping equal to message. Message thread. */
    bool isEncoder (const juce::MidiMessage& message) const;

    /** Sets every mapping's learned value to v and adds the mapped messages, at value v, to the
        learner's outgoing buffer. Message thread. */
    void broadcastMidiFromChange (float v);
    juce::MidiBuffer& getOutgoingMidi() noexcept { return outgoingMidi; }

    /** The glow for the learner's control: orange (mapped) or green while learning, none otherwise. */
    MidiGlowEffect* getGlowEffect();

protected:
    /** Partitions of the hand-over mask: the learner uses the low byte, subclasses the bits above. */
    static constexpr juce::uint32 learnedMappingBit = 1u << 0;
    static constexpr juce::uint32 firstSubclassHandOverBit = 1u << 8;

    /** Delivers a mapping learned on the audio thread. Subclasses that override call this too. */
    void handOverOnMessageThread (juce::uint32 bits) override;

    /** sendChangeMessage on the message thread; from any other thread through the hand-over. */
    void sendChangeMessageFromAnyThread();

    static bool isMessageThread() noexcept;

    /** The display name without the identifier rule of setName (linking keeps identities). */
    void setDisplayNameOnly (const juce::String& newName) { name = newName; }

private:
    juce::ValueTree getMidiMapTree();
    bool parkLearnedMapping (const juce::MidiMessage& message, const juce::String& deviceName,
                             bool noticeNamesDevice) noexcept;
    void deliverLearnedMapping();
    void updateHeld() noexcept;
    juce::PopupMenu buildLearnMenu (bool colourMappedItems) const;
    void showWaitingNotice();

    static constexpr juce::uint32 changeMessageBit = 1u << 1;

    std::atomic<bool> learnMode { false };
    MidiGlowEffect glow;
    juce::OwnedArray<MidiMessageParsed> mappings;
    juce::StringArray devices;
    std::atomic<float> currentValue { -1.0f };
    juce::Identifier identifier { "none" };
    juce::ValueTree settingsTree { "settings" };
    juce::String name;
    std::atomic<bool> inverted { false };

    // Guards `mappings` against the audio thread, which only ever tries it.
    mutable juce::SpinLock mappingsLock;
    std::atomic<int> numMappings { 0 };
    std::atomic<bool> held { false };

    // One learned message waiting for the message thread: 0 empty, 1 being written, 2 ready.
    struct LearnedSlot
    {
        std::atomic<int> state { 0 };
        MidiMessageParsed mapping;
        bool noticeNamesDevice = false;
    };
    LearnedSlot learned;

    juce::MidiBuffer outgoingMidi;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearner)
    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};
