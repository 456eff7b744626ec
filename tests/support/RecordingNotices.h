#pragma once

#include "core/UserNotice.h"

#include <mutex>
#include <vector>

namespace hollowtap::test
{
/** Records every notice posted below the editor while it lives, in place of the display that was
    registered (restored when it goes). Any thread may post. */
class RecordingNotices : public UserNoticeDisplay
{
public:
    RecordingNotices() : previous (setUserNoticeDisplay (this)) {}
    ~RecordingNotices() override { setUserNoticeDisplay (previous); }

    void showUserNotice (const UserNotice& notice) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back (notice);
    }

    std::vector<UserNotice> notices() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

private:
    UserNoticeDisplay* const previous;
    mutable std::mutex mutex;
    std::vector<UserNotice> recorded;
};

/** No display at all while it lives: notices go nowhere. */
class NoNoticeDisplay
{
public:
    NoNoticeDisplay() : previous (setUserNoticeDisplay (nullptr)) {}
    ~NoNoticeDisplay() { setUserNoticeDisplay (previous); }

private:
    UserNoticeDisplay* const previous;
};
} // namespace hollowtap::test
