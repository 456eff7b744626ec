#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The one way the system opens an address in the user's browser, so that tests (and hosts that
    forbid launching processes) can put something else in its place.

    Threads: message thread. */
struct BrowserLauncher
{
    using Function = std::function<bool (const juce::URL&)>;

    /** Opens the address with the current launcher; returns what the launcher reports. */
    static bool open (const juce::URL& address);

    /** Replaces the launcher while it lives, then puts the previous one back. */
    class ScopedReplacement
    {
    public:
        explicit ScopedReplacement (Function replacement);
        ~ScopedReplacement();

        ScopedReplacement (const ScopedReplacement&) = delete;
        ScopedReplacement& operator= (const ScopedReplacement&) = delete;

    private:
        Function previous;
    };

private:
    static Function& current();
};
