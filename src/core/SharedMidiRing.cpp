/*
 * Keeps short MIDI messages in a ring of atomic 64-bit words. A writer claims a slot by advancing
 * writeIndex, then publishes the packed message there; getMessage unpacks a slot without touching
 * the index. Because the claim comes first, a reader can still find the old message in a slot just
 * claimed.
 */
#include "core/SharedMidiRing.h"

#include <cstring>

// A slot packs the message's length (low byte), its up to three bytes, and its time stamp as a
// float in the upper half.
std::uint64_t SharedMidiRing::pack (const juce::uint8* bytes, int numBytes, float timeStamp) noexcept
{
    std::uint32_t stampBits = 0;
    std::memcpy (&stampBits, &timeStamp, sizeof (stampBits));

    std::uint64_t word = (std::uint64_t) (std::uint8_t) numBytes;

    // The bytes fill bits 8 to 31, so three is the most that fit below the time stamp: 90 3C 64
    // (hex) with stamp 0 packs to 0x643C9003.
    for (int i = 0; i < numBytes; ++i)
        word |= (std::uint64_t) bytes[i] << (8 * (i + 1));

    return word | ((std::uint64_t) stampBits << 32);
}

SharedMidiRing::SharedMidiRing() noexcept
{
    const auto placeholder = juce::MidiMessage::noteOn (1, 1, 1.0f);
    const auto word = pack (placeholder.getRawData(), placeholder.getRawDataSize(), 0.0f);

    for (auto& slot : slots)
        slot.store (word, std::memory_order_relaxed);
}

void SharedMidiRing::store (const juce::MidiMessage& message) noexcept
{
    store (message.getRawData(), message.getRawDataSize(), message.getTimeStamp());
}

void SharedMidiRing::store (const juce::uint8* bytes, int numBytes, double timeStamp) noexcept
{
    if (bytes == nullptr || numBytes < 1 || numBytes > 3)
        return;

    int index = writeIndex.load (std::memory_order_relaxed);
    int next;

    // A failed exchange reloads index, so next is worked out again and two competing writers claim
    // different positions. After 19 comes 0.
    do
    {
        next = (index + 1) % size;
    }
    while (! writeIndex.compare_exchange_weak (index, next, std::memory_order_acq_rel));

    slots[(size_t) index].store (pack (bytes, numBytes, (float) timeStamp), std::memory_order_release);
}

juce::MidiMessage SharedMidiRing::getMessage (int slot) const
{
    // The second modulo brings negative indices into range: -1 reads slot 19, and 23 reads slot 3.
    const auto word = slots[(size_t) (((slot % size) + size) % size)].load (std::memory_order_acquire);
    const auto numBytes = (int) (word & 0xff);

    juce::uint8 bytes[3] {};
    for (int i = 0; i < numBytes && i < 3; ++i)
        bytes[i] = (juce::uint8) (word >> (8 * (i + 1)));

    float timeStamp;
    const auto stampBits = (std::uint32_t) (word >> 32);
    std::memcpy (&timeStamp, &stampBits, sizeof (timeStamp));

    return juce::MidiMessage (bytes, numBytes, (double) timeStamp);
}
