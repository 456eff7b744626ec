#include <gtest/gtest.h>

#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "services/API_Adaptor.h"
#include "support/RecordingNotices.h"
#include "ui/DisplayMessage.h"

namespace user_notice_test
{
using namespace hollowtap::test;

namespace
{
/** What reaches the desktop's notices while it lives. */
class DesktopNotices
{
public:
    DesktopNotices() : previous (setDisplayMessageSink ([this] (const juce::String& text) { shown.add (text); })) {}
    ~DesktopNotices() { setDisplayMessageSink (previous); }

    juce::StringArray shown;

private:
    DisplayMessageSink previous;
};
} // namespace

// An offline client refuses an action the user asked for and says why: through the notice interface
// of the layers below the editor, never by drawing.
TEST (UserNotices, AServiceFailureIsRecordedOnceWithItsTextAndReachesNoDesktopWhileARecorderIsInstalled)
{
    const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", nullptr);
    DesktopNotices desktop;
    API_Adaptor client;

    {
        RecordingNotices recorder;
        client.downloadAudio (7, "Core", false);

        const auto notices = recorder.notices();
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0].text, API_Adaptor::offlineNotice);
        EXPECT_EQ (notices[0].instance, nullptr) << "the client speaks for the whole process";
    }

    EXPECT_TRUE (desktop.shown.isEmpty()) << "the recorder stood in for the desktop";

    // Once the recorder goes the desktop's display is back.
    client.downloadAudio (8, "Core", false);
    EXPECT_EQ (desktop.shown, juce::StringArray (API_Adaptor::offlineNotice));
}

TEST (UserNotices, WithNoDisplayInstalledAFailureIsDroppedWithoutACrash)
{
    const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", nullptr);
    DesktopNotices desktop;
    API_Adaptor client;

    {
        const NoNoticeDisplay none;
        client.downloadAudio (7, "Core", false);
    }

    EXPECT_TRUE (desktop.shown.isEmpty());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0) << "no notice window was opened";
    EXPECT_EQ (client.getNumQueuedRequests(), 0);
}
} // namespace user_notice_test
