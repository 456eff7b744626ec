#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

/** The process's ring of the twenty most recent incoming MIDI messages, which the MIDI monitor
    shows. Every slot always holds a message: at construction each one is a note-on (channel 1,
    note 1, velocity 1.0).

    Threads: store() runs on the audio thread of any master processor (several instances may store
    at once) and neither waits nor allocates; the readers run on the message thread and take no
    lock. A slot is one atomic word, so a reader sees either the old or the new message of a slot,
    never a mixture. Only messages of up to three bytes are kept: anything longer (system
    exclusive) cannot be copied on the audio thread without allocating, and is skipped. */
class SharedMidiRing
{
public:
    static constexpr int size = 20;

    SharedMidiRing() noexcept;

    /** Stores the message at the write position and advances the position. Audio thread. */
    void store (const juce::MidiMessage& message) noexcept;

    /** The same from an event's raw bytes, as they lie in a juce::MidiBuffer. Audio thread. */
    void store (const juce::uint8* bytes, int numBytes, double timeStamp) noexcept;

    /** The message in a slot (0..size-1; other indices wrap). Message thread. */
    juce::MidiMessage getMessage (int slot) const;

    /** The slot the next message will overwrite, 0..size-1. */
    int getWriteIndex() const noexcept { return writeIndex.load (std::memory_order_acquire); }

private:
    static std::uint64_t pack (const juce::uint8* bytes, int numBytes, float timeStamp) noexcept;

    std::array<std::atomic<std::uint64_t>, size> slots;
    std::atomic<int> writeIndex { 0 };
};
