#pragma once

#include "engine/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

/** Hands impulse responses from the threads that read them to the audio thread: one slot, and a
    newer offer replaces one the audio thread has not taken yet. Every response carries the ticket
    of the choice (scene, import, download) it belongs to: an offer older than one already made is
    refused, and a newer choice withdraws a waiting response of an older one.

    The engine that plays a response is built on the loader's thread and waits here, with the
    response's samples when a loader has them; the audio thread installs it at the start of its next
    block.

    Threads: offer on any thread but the audio thread (loaders queue behind a lock that only they
    take; a response replaced before it was taken is freed on the loader's thread). take on the
    audio thread only: wait-free, and it neither allocates nor frees. */
class ResponseMailbox
{
public:
    struct Response
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        std::unique_ptr<PartitionedConvolver> engine;
        juce::uint32 ticket = 0;
    };

    /** False, dropping response on the caller's thread, when a newer ticket was offered or
        withdrawn for already. */
    bool offer (Response response)
    {
        const std::lock_guard<std::mutex> loaders (offerLock);

        if (response.ticket < newestTicket)
            return false;

        newestTicket = response.ticket;
        acquireSlot();
        const auto replaced = std::move (slot);
        slot = std::move (response);
        slotState.store (full, std::memory_order_release);
        return true;
    }

    /** Frees, on the caller's thread, a waiting response older than ticket, and refuses offers older
        than ticket from now on. */
    void withdrawOlderThan (juce::uint32 ticket)
    {
        const std::lock_guard<std::mutex> loaders (offerLock);
        newestTicket = std::max (newestTicket, ticket);

        if (slotState.load (std::memory_order_acquire) != full)
            return;

        acquireSlot();

        if (slot.engine != nullptr && slot.ticket >= ticket)
        {
            slotState.store (full, std::memory_order_release);
            return;
        }

        const auto dropped = std::move (slot);
        slot = {};
        slotState.store (empty, std::memory_order_release);
    }

    /** Moves a waiting response into out, which must be empty (a default or moved-from Response),
        so that nothing is freed here. Audio thread. */
    bool take (Response& out) noexcept
    {
        int expected = full;

        if (! slotState.compare_exchange_strong (expected, taking, std::memory_order_acquire))
            return false;

        out.samples = std::move (slot.samples);
        out.sampleRate = slot.sampleRate;
        out.engine = std::move (slot.engine);
        out.ticket = slot.ticket;
        slotState.store (empty, std::memory_order_release);
        return true;
    }

    /** True while an offered response waits for the audio thread. Any thread. */
    bool hasWaitingResponse() const noexcept { return slotState.load() == full; }

private:
    enum : int { empty, filling, full, taking };

    /** Under offerLock: waits out the few instructions of a take, then holds the slot. */
    void acquireSlot()
    {
        // The audio thread holds the slot only for the few instructions of a move.
        for (;;)
        {
            int expected = empty;
            if (slotState.compare_exchange_weak (expected, filling, std::memory_order_acquire))
                break;

            expected = full;
            if (slotState.compare_exchange_weak (expected, filling, std::memory_order_acquire))
                break;

            std::this_thread::yield();
        }
    }

    std::mutex offerLock;
    std::atomic<int> slotState { empty };
    Response slot;
    juce::uint32 newestTicket = 0; // under offerLock
};
