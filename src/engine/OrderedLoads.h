#pragma once

#include "engine/FIRImpulseFilter.h"

#include <condition_variable>
#include <mutex>
#include <thread>

/** A loader gate for tests (ConvolutionProcessor::LoaderGate) that makes two loads overlap in the
    order a busy machine can give: a load of the held file, once it has chosen its file, waits until
    a load of the awaited file has begun, and waits again before offering its response until the
    awaited load has offered its own. The older choice's loader so finishes last.

    With onlyReloads, only the reload of the held file at a new rate is held: a fresh instance's own
    load of its default preset, made before anything else can be chosen, passes freely.

    No wait lasts longer than ceilingMs, so a load the test expected that never comes costs time,
    never a hang. Threads: the loaders' threads; heldOnce anywhere. */
class OrderedLoads : public ConvolutionProcessor::LoaderGate
{
public:
    OrderedLoads (juce::String heldFileName, juce::String awaitedFileName, bool onlyReloads, int ceilingMs = 10000);

    /** Reads "held file name|awaited file name" (holding only reloads): null for text without both. */
    static std::shared_ptr<OrderedLoads> fromText (const juce::String& text);

    void beforeRead (const juce::File& file, Load kind) override;
    void beforeOffer (const juce::File& file) override;
    void afterOffer (const juce::File& file) override;

    /** True once a load of the held file has offered after the awaited one, as the gate meant. */
    bool heldOnce() const;

private:
    void waitFor (std::unique_lock<std::mutex>& lock, const bool& condition);

    const juce::String held, awaited;
    const bool onlyReloads;
    const int ceilingMs;

    mutable std::mutex lock;
    std::condition_variable changed;
    bool awaitedBegun = false, awaitedOffered = false, heldBegun = false, released = false, inOrder = false;
    std::thread::id heldThread;
};
