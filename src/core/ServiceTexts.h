#pragma once

#include <juce_core/juce_core.h>

/** How much of a text from the web service each place can show. Service texts are cut to these
    before they reach a view, so that a reply of megabytes never has a view lay out or paint more
    than its place holds. */
namespace ServiceTexts
{
/** A notice: one screen's width at its 15 pixels a character. */
constexpr int noticeCharacters = 120;

/** A card's name, headline and website. */
constexpr int cardFieldCharacters = 300;

/** A news entry's headline and action, and its text. */
constexpr int newsHeadlineCharacters = 300;
constexpr int newsTextCharacters = 4000;

/** Replies that carry such texts are bounded too: the account's (sign-in, sign-up, user details,
    profile picture) and the news. */
constexpr juce::int64 maxAccountReplyBytes = 256 * 1024;
constexpr juce::int64 maxNewsReplyBytes = 1024 * 1024;

/** text, or its first maxCharacters - 1 characters and an ellipsis when it is longer. */
inline juce::String cut (const juce::String& text, int maxCharacters)
{
    // Counting stops at the limit: a text of megabytes is not walked to its end.
    auto p = text.getCharPointer();
    int count = 0;

    while (! p.isEmpty() && count < maxCharacters)
    {
        ++p;
        ++count;
    }

    if (p.isEmpty())
        return text;

    return text.substring (0, juce::jmax (0, maxCharacters - 1)) + juce::String::charToString ((juce::juce_wchar) 0x2026);
}
} // namespace ServiceTexts
