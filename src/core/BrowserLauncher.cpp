/*
 * Addresses open through one swappable static function; a replacement keeps the launcher it
 * displaced, so nested replacements must end in reverse order.
 */
#include "core/BrowserLauncher.h"

#include <utility>

BrowserLauncher::Function& BrowserLauncher::current()
{
    static Function launcher = [] (const juce::URL& address) { return address.launchInDefaultBrowser(); };
    return launcher;
}

bool BrowserLauncher::open (const juce::URL& address)
{
    const auto& launcher = current();
    // An empty launcher reports failure, since calling an empty std::function throws.
    return launcher != nullptr && launcher (address);
}

BrowserLauncher::ScopedReplacement::ScopedReplacement (Function replacement)
    : previous (std::exchange (current(), std::move (replacement)))
{
}

BrowserLauncher::ScopedReplacement::~ScopedReplacement()
{
    current() = std::move (previous);
}
