#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

/** Large containers a thread lets go of, kept until another thread frees them. Releasing twenty
    thousand tree handles touches twenty thousand items scattered in memory, which costs the
    message thread more than a frame; a worker that runs anyway pays for it instead.

    Threads: keep, take and putBack from any thread, under the holder's own lock. */
class ReleaseLater
{
public:
    using Kept = std::vector<std::shared_ptr<void>>;

    /** Holds thing (moved in) until whoever takes the kept things lets them go. One allocation. */
    template <typename T>
    void keep (T&& thing)
    {
        auto held = std::make_shared<std::decay_t<T>> (std::forward<T> (thing));
        const juce::ScopedLock sl (lock);
        kept.push_back (std::move (held));
    }

    /** Everything kept so far: freed where the caller drops it. */
    Kept take()
    {
        Kept taken;
        const juce::ScopedLock sl (lock);
        taken.swap (kept);
        return taken;
    }

    /** Gives back what take returned, for the next taker. */
    void putBack (Kept&& taken)
    {
        const juce::ScopedLock sl (lock);
        kept.insert (kept.end(), std::make_move_iterator (taken.begin()), std::make_move_iterator (taken.end()));
        taken.clear();
    }

    bool isEmpty() const
    {
        const juce::ScopedLock sl (lock);
        return kept.empty();
    }

private:
    juce::CriticalSection lock;
    Kept kept;
};
