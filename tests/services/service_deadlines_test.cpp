// A service that answers slowly or not at all: every request ends at its deadline with the usual
// failure, the queue moves on and download slots free, against a server of the test's own on the
// loopback address. The deadlines are shortened for the test; the product's are twenty seconds.

#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include "services/API_Adaptor.h"
#include "support/MessagePump.h"
#include "support/SlowServer.h"
#include "ui/DisplayMessage.h"

namespace service_deadlines_test
{

using namespace hollowtap::test;

namespace
{
template <SlowServer::Mode serverMode>
class SlowService : public SharedStateTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.address().isNotEmpty());
        API_Adaptor::setDeadlines ({ 1000, 1000, 4096 });
        previousSink = setDisplayMessageSink ([this] (const juce::String& text)
        {
            const juce::ScopedLock sl (noticeLock);
            notices.add (text);
        });
        client = std::make_unique<API_Adaptor>();
    }

    void TearDown() override
    {
        client.reset();
        setDisplayMessageSink (previousSink);
        API_Adaptor::setDeadlines ({});
        SharedStateTest::TearDown();
    }

    juce::StringArray takeNotices()
    {
        const juce::ScopedLock sl (noticeLock);
        auto taken = notices;
        notices.clear();
        return taken;
    }

    SlowServer server { serverMode, 200 };
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", server.address().toRawUTF8() };
    DisplayMessageSink previousSink;
    juce::CriticalSection noticeLock;
    juce::StringArray notices;
    std::unique_ptr<API_Adaptor> client;
};

using TrickledReplies = SlowService<SlowServer::Mode::trickle>;
using SilentService = SlowService<SlowServer::Mode::silent>;
} // namespace

TEST_F (TrickledReplies, ABlockingCallTheQueueAndADownloadAllEndAtTheirDeadlines)
{
    // Sign-in blocks its caller: it ends with the failed sign-in's empty reply.
    const auto signIn = client->customer_Login ("a@example.org", "pw", true);
    EXPECT_EQ (signIn.getType().toString(), "response");
    EXPECT_EQ (signIn.getNumProperties() + signIn.getNumChildren(), 0);

    // Two queued requests: the first is cut off, so the second is sent and ends too.
    client->getNews();
    client->getUserInfo (1, false);
    const auto answered = [this] (const juce::String& path)
    {
        for (const auto& reply : client->getResponses())
            if (client->isReplyTo (reply, path))
                return true;
        return false;
    };
    EXPECT_TRUE (pumpUntil ([&] { return answered (API_Adaptor::newsPath) && answered (API_Adaptor::userInfoPath); },
                            eventCeilingMs));
    EXPECT_EQ (client->getNumQueuedRequests(), 0);

    // A download that brings 200 bytes a second is no download: its slot frees and it is announced.
    const auto target = root.getChildFile ("downloads").getChildFile ("slow.wav");
    client->startDownload (juce::URL (server.address() + "slow.wav"), target);
    EXPECT_TRUE (pumpUntil ([&] { return ! client->isDownloading (target); }, eventCeilingMs));
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (ServiceDownload::partFileFor (target).exists());

    EXPECT_TRUE (server.paths().contains (API_Adaptor::loginPath));
    EXPECT_TRUE (server.paths().contains ("slow.wav"));
}
TEST_F (SilentService, AProfilePictureUploadToAServiceThatNeverAnswersFailsAtItsDeadline)
{
    const auto picture = root.getChildFile ("me.jpg");
    ASSERT_TRUE (root.createDirectory().wasOk());
    ASSERT_TRUE (picture.replaceWithText ("not really a picture"));

    // Queued, as the account card sends it: the card waits for this reply to let the user choose again.
    client->uploadProfileImage (picture, false);
    API_Adaptor::Response reply;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (const auto& r : client->getResponses())
            if (client->isReplyTo (r, API_Adaptor::uploadProfileImagePath))
                reply = r;
        return reply.url.toString (false).isNotEmpty();
    }, eventCeilingMs));

    client->reportProfileUpload (reply.tree, false);
    EXPECT_EQ (takeNotices(), juce::StringArray { "connection error" });
    EXPECT_TRUE (server.paths().contains (API_Adaptor::uploadProfileImagePath));
}
} // namespace service_deadlines_test
