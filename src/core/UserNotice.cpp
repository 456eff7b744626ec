/*
 * Keeps one display pointer for the process in a function-local atomic; a post loads it once, so a
 * concurrent swap cannot make it null between test and call.
 */
#include "core/UserNotice.h"

#include <atomic>

namespace
{
std::atomic<UserNoticeDisplay*>& registeredNoticeDisplay()
{
    static std::atomic<UserNoticeDisplay*> display { nullptr };
    return display;
}
} // namespace

void postUserNotice (const juce::String& text, UserNoticeKind kind, const juce::AudioProcessor* instance)
{
    if (auto* display = registeredNoticeDisplay().load())
        display->showUserNotice ({ text, kind, instance });
}

UserNoticeDisplay* setUserNoticeDisplay (UserNoticeDisplay* display)
{
    return registeredNoticeDisplay().exchange (display);
}
