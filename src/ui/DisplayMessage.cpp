#include "ui/DisplayMessage.h"

#include "core/ServiceTexts.h"
#include "core/UserNotice.h"
#include "ui/DisplayArea.h"
#include "ui/DisplayWindow.h"

#include <mutex>
#include <new>

namespace
{
std::mutex& sinkLock()
{
    static std::mutex lock;
    return lock;
}

DisplayMessageSink& currentSink()
{
    static DisplayMessageSink sink;
    return sink;
}

/** Message thread. The notice owns itself from here on. */
void openNotice (const juce::String& text)
{
    if (hasDisplay())
        new DisplayWindow (text, true);
}

/** What the layers below the editor post reaches the user the way the editor's own notices do. */
class DesktopNoticeDisplay final : public UserNoticeDisplay
{
public:
    void showUserNotice (const UserNotice& notice) override { displayMessageWindow (notice.text); }
};

// Registered as the program or bundle starts, and never destroyed: a worker may post while the
// process exits. It lives in static storage rather than on the heap, so a bundle that is unloaded
// leaves nothing allocated behind. Anything that links the editor's widgets links this file.
alignas (DesktopNoticeDisplay) unsigned char desktopNoticeStorage[sizeof (DesktopNoticeDisplay)];

[[maybe_unused]] const bool desktopNoticesRegistered = []
{
    setUserNoticeDisplay (new (desktopNoticeStorage) DesktopNoticeDisplay());
    return true;
}();
} // namespace

void displayMessageWindow (const juce::String& fullText)
{
    // Notices carry texts from outside (a service's error message): one screen's width at most.
    const auto text = ServiceTexts::cut (fullText, ServiceTexts::noticeCharacters);
    DisplayMessageSink sink;

    {
        const std::lock_guard<std::mutex> guard (sinkLock());
        sink = currentSink();
    }

    // Called outside the lock, so a sink may replace itself or show a notice of its own.
    if (sink)
    {
        sink (text);
        return;
    }

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr)
        return;

    // Never wait for the message thread here: it may itself be waiting for this worker to stop.
    if (messageManager->isThisTheMessageThread())
        openNotice (text);
    else
        juce::MessageManager::callAsync ([text] { openNotice (text); });
}

DisplayMessageSink setDisplayMessageSink (DisplayMessageSink sink)
{
    const std::lock_guard<std::mutex> guard (sinkLock());
    std::swap (currentSink(), sink);
    return sink;
}
