/*
 * Delays one loader thread inside its own callbacks until another load's callbacks have set the
 * flags it waits for. The flags are shared under one mutex, and the awaited load's callbacks
 * notify the condition variable that waitFor sleeps on. The held load waits for awaitedBegun, then
 * for awaitedOffered.
 */
#include "engine/OrderedLoads.h"

#include <chrono>

OrderedLoads::OrderedLoads (juce::String heldFileName, juce::String awaitedFileName, bool reloadsOnly, int ceiling)
    : held (std::move (heldFileName)), awaited (std::move (awaitedFileName)), onlyReloads (reloadsOnly), ceilingMs (ceiling)
{
}

std::shared_ptr<OrderedLoads> OrderedLoads::fromText (const juce::String& text)
{
    const auto heldName = text.upToFirstOccurrenceOf ("|", false, false).trim();
    const auto awaitedName = text.fromFirstOccurrenceOf ("|", false, false).trim();

    // Without a "|" the whole text becomes the held name and the awaited name is empty, so the
    // result is null.
    if (heldName.isEmpty() || awaitedName.isEmpty())
        return nullptr;

    return std::make_shared<OrderedLoads> (heldName, awaitedName, true);
}

void OrderedLoads::beforeRead (const juce::File& file, Load kind)
{
    std::unique_lock<std::mutex> sl (lock);
    const auto name = file.getFileName();

    if (name == awaited)
    {
        awaitedBegun = true;
        changed.notify_all();
        return;
    }

    // heldBegun lets only the first matching load be held; later ones pass straight through.
    if (name != held || heldBegun || (onlyReloads && kind != Load::reload))
        return;

    heldBegun = true;
    heldThread = std::this_thread::get_id();
    waitFor (sl, awaitedBegun);
}

void OrderedLoads::beforeOffer (const juce::File& file)
{
    std::unique_lock<std::mutex> sl (lock);

    // The thread id ties this second wait to the load held in beforeRead, not to another load of
    // the same file.
    if (file.getFileName() == held && heldBegun && ! released && heldThread == std::this_thread::get_id())
    {
        waitFor (sl, awaitedOffered);
        released = true;
        // After a timeout awaitedOffered is still false, so heldOnce reports that the order was
        // not reached.
        inOrder = awaitedOffered;
    }
}

void OrderedLoads::afterOffer (const juce::File& file)
{
    const std::lock_guard<std::mutex> sl (lock);

    if (file.getFileName() == awaited)
        awaitedOffered = true;

    changed.notify_all();
}

bool OrderedLoads::heldOnce() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return inOrder;
}

void OrderedLoads::waitFor (std::unique_lock<std::mutex>& sl, const bool& condition)
{
    // The wait gives up the mutex while sleeping, so other callbacks can set the flag, which is
    // taken by reference to be read afresh at each wake.
    changed.wait_for (sl, std::chrono::milliseconds (ceilingMs), [&condition] { return condition; });
}
