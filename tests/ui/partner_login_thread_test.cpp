// The Google sign-in listener on its own thread: where it listens, what consent address it opens,
// which requests it takes and which it closes unanswered, and that it lets its port go.

#include <gtest/gtest.h>

#include "account/PartnerLoginManager.h"
#include "core/BrowserLauncher.h"
#include "core/shared_state_fixture.h"
#include "support/BroadcastCounter.h"
#include "support/MessagePump.h"

#include <thread>

namespace partner_login_thread_test
{

using namespace hollowtap::test;

namespace
{
/** Sends chunks to the listener (pausing between them as told) and reads what comes back until the
    listener closes the connection. Blocking: run it off the message thread when a broadcast matters. */
std::string requestFrom (int port, const std::vector<std::string>& chunks, int pauseMs = 0, const char* host = "127.0.0.1")
{
    juce::StreamingSocket socket;

    // A failed connection gives a marker text, so callers can tell it from an empty reply, which
    // means the connection was accepted but nothing was sent back.
    if (! socket.connect (host, port, 5000))
        return "<refused>";

    for (size_t i = 0; i < chunks.size(); ++i)
    {
        if (i > 0 && pauseMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs)); // makes the split, waits for nothing

        socket.write (chunks[i].data(), (int) chunks[i].size());
    }

    std::string reply;
    char buffer[4096];

    // The wait also ends when the listener closes the connection; the read then returns 0 and
    // leaves the loop. If nothing happens within the ceiling, the wait gives up and whatever has
    // been gathered is returned.
    while (socket.waitUntilReady (true, eventCeilingMs) == 1)
    {
        // The last argument makes the read return what has arrived instead of blocking until the
        // buffer is full.
        const auto got = socket.read (buffer, sizeof (buffer), false);

        if (got <= 0)
            break;

        reply.append (buffer, (size_t) got);
    }

    return reply;
}

// The query goes into the request line as it stands, so a caller who wants an escaped character
// must write it escaped, as in code=for%3Cged.
std::string redirectLine (const juce::String& query)
{
    return ("GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").toStdString();
}

// All tests work on the one PartnerLoginManager instance. TearDown deletes it, so no state,
// outcome or bound port reaches the next test.
class PartnerLoginThread : public ::testing::Test
{
protected:
    void TearDown() override { PartnerLoginManager::deleteInstance(); }

    PartnerLoginManager& manager() { return *PartnerLoginManager::getInstance(); }

    /** Starts an attempt on a port of the system's choosing. */
    int listen()
    {
        // Success gives the number of the port really bound, and failure gives -1, which the check
        // below catches.
        const auto port = manager().startListener (0);
        EXPECT_GT (port, 0);
        return port;
    }
};
} // namespace

TEST_F (PartnerLoginThread, TheConsentAddressNamesTheBoundLoopbackPortAndAFreshState)
{
    juce::Array<juce::URL> opened;
    // Records the address instead of opening a browser, and returns true so that the launch counts
    // as done. The lambda holds opened by reference, so the array is declared first and outlives
    // it.
    BrowserLauncher::ScopedReplacement launcher ([&opened] (const juce::URL& url) { opened.add (url); return true; });

    {
        // The inner block limits this setting to the first attempt, so it has ended before the
        // real client id is set below.
        const ScopedEnvironment noId ("HOLLOWTAP_GOOGLE_CLIENT_ID", nullptr);
        EXPECT_TRUE (manager().loginWithGoogle().isEmpty());
        EXPECT_EQ (manager().getBoundPort(), 0) << "without a client id nothing is bound";
        EXPECT_TRUE (opened.isEmpty());
    }

    const ScopedEnvironment id ("HOLLOWTAP_GOOGLE_CLIENT_ID", "12345678901-abc.apps.example");
    const auto first = manager().loginWithGoogle();
    const auto port = manager().getBoundPort();
    ASSERT_GT (port, 0);
    ASSERT_EQ (opened.size(), 1);

    const auto& url = opened[0];
    // toString (false) leaves the parameters out, so only the endpoint is compared here; names and
    // values are checked separately below.
    EXPECT_EQ (url.toString (false), "https://accounts.google.com/o/oauth2/v2/auth");
    // Names and values are parallel arrays, so this order fixes what values[0] to values[4] mean.
    EXPECT_EQ (url.getParameterNames(), (juce::StringArray { "client_id", "redirect_uri", "response_type", "scope", "state" }));
    const auto values = url.getParameterValues();
    EXPECT_EQ (values[0], "12345678901-abc.apps.example");
    EXPECT_EQ (values[1], "http://127.0.0.1:" + juce::String (port));
    EXPECT_EQ (values[2], "code");
    EXPECT_EQ (values[3], "email profile");
    EXPECT_EQ (values[4], first);
    // The alphabet checked below has 64 characters, 6 bits each, so 22 of them can carry 132 bits,
    // enough to encode 128 random ones.
    EXPECT_GE (first.length(), 22);
    EXPECT_TRUE (first.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
    EXPECT_EQ (manager().getRedirectUri(), values[1]);

    // Starting again without ending the first attempt must give a new state and drop the old one,
    // whose outcome then reads none. The loop below uses this second attempt's port and state, so
    // only the address it connects to is wrong.
    const auto second = manager().loginWithGoogle();
    EXPECT_NE (second, first);
    EXPECT_EQ (manager().getOutcome (first), PartnerLoginManager::Outcome::none) << "a new attempt ends the old one";

    // Listening on the loopback address only: the machine's other addresses do not answer.
    for (const auto& address : juce::IPAddress::getAllAddresses())
        if (! address.isIPv6 && address != juce::IPAddress::local() && address.address[0] != 127)
            EXPECT_EQ (requestFrom (manager().getBoundPort(), { redirectLine ("code=x&state=" + second) }, 0,
                                    address.toString().toRawUTF8()), "<refused>") << address.toString();
}

TEST_F (PartnerLoginThread, ARedirectWithTheStateIsAnsweredOnceBroadcastOnceAndClosesThePort)
{
    struct Case
    {
        const char* what;
        std::vector<juce::String> parts; // with S for the state
        int pauseMs;
        const char* code;                // null: the error redirect
    };

    // The first two cases check that %2F is decoded to a slash and that neither the order of
    // parameters nor extra ones matter. The third cuts the request inside the code with 300 ms
    // between the halves, so the listener has to keep reading after an incomplete first part. The
    // last has an error in place of a code.
    const Case cases[] = {
        { "escaped slash", { "GET /?code=4%2FabC&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" }, 0, "4/abC" },
        { "more parameters", { "GET /?state=S&code=4/x-y.z_~&scope=email%20profile&authuser=0 HTTP/1.0\r\n\r\n" }, 0, "4/x-y.z_~" },
        { "split in two writes", { "GET /?code=sp", "lit&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" }, 300, "split" },
        { "refusal", { "GET /?error=access_denied&state=S HTTP/1.1\r\n\r\n" }, 0, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto port = listen();
        // Each listen starts a new attempt with its own state, so the state has to be read after
        // it and separately for each case.
        const auto state = manager().getState();
        // Attached before the request is sent, so that the first broadcast cannot be missed.
        BroadcastCounter broadcasts (manager());

        std::vector<std::string> chunks;
        // The replacement looks for "=S" and is case-sensitive, so "code=sp" and "&scope=" stay as
        // they are and only the state's placeholder is filled in.
        for (const auto& part : c.parts)
            chunks.push_back (part.replace ("=S", "=" + state).toStdString());

        std::string reply;
        // requestFrom blocks until the connection closes, while the broadcast needs this thread to
        // pump messages, so the request runs beside it. The reply is written by that thread and
        // may be read only after the join.
        std::thread browser ([&] { reply = requestFrom (port, chunks, c.pauseMs); });
        ASSERT_TRUE (pumpUntil ([&] { return broadcasts.count > 0; }, eventCeilingMs));
        browser.join();

        EXPECT_NE (reply.find ("HTTP/1.1 200 OK"), std::string::npos);
        EXPECT_NE (reply.find (c.code != nullptr ? "Login Successful!" : "Login Failed"), std::string::npos) << reply;
        EXPECT_EQ (manager().getOutcome (state), c.code != nullptr ? PartnerLoginManager::Outcome::codeArrived
                                                                   : PartnerLoginManager::Outcome::failed);
        // Taking the code also removes it, so the second call gets an empty string. After a
        // refusal there is no code, and the first call is already empty.
        EXPECT_EQ (manager().takeCode (state), juce::String (c.code != nullptr ? c.code : ""));
        EXPECT_TRUE (manager().takeCode (state).isEmpty()) << "a code is given out once";

        // Nothing more is taken there, and the attempt announced itself once.
        EXPECT_TRUE (pumpUntil ([&] { return manager().getBoundPort() == 0; }, eventCeilingMs));
        // The old port must refuse the connection outright; an empty reply would mean that
        // something still accepts there.
        EXPECT_EQ (requestFrom (port, { redirectLine ("code=again&state=" + state) }), "<refused>");
        // Gives a second broadcast, if one were on its way, time to arrive before the count is
        // compared.
        pumpMessages (50);
        EXPECT_EQ (broadcasts.count, 1);
    }
}

TEST_F (PartnerLoginThread, ForgedOrMalformedRequestsAreClosedUnansweredAndTheRealOneIsStillServed)
{
    // This first attempt only supplies a state that was once valid; the second listen below
    // replaces it.
    listen();
    const auto oldState = manager().getState();

    struct Case { const char* what; std::string bytes; };
    const auto bad = [] (const juce::String& text) { return text.toStdString(); };
    const int port = listen();
    const auto state = manager().getState();

    // Most entries carry the current state or a plausible code, so that one defect alone decides.
    // The literal with the byte above 0x7f is split before the "d", because a hex escape would
    // otherwise swallow that letter as another digit. The empty entry connects and sends nothing.
    // The ten entries must not outnumber maxRefusals, or the attempt could end before the real
    // request is made.
    const Case cases[] = {
        { "wrong state", redirectLine ("code=forged&state=not-the-state") },
        { "old state", redirectLine ("code=forged&state=" + oldState) },
        { "no state", redirectLine ("code=forged") },
        { "code only in the Referer", bad ("GET /favicon.ico HTTP/1.1\r\nReferer: http://127.0.0.1/?code=forged&state=" + state + "\r\n\r\n") },
        { "xcode", redirectLine ("xcode=forged&state=" + state) },
        { "POST", bad ("POST /?code=forged&state=" + state + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n") },
        { "byte above 0x7f", std::string ("GET /?code=forg\xc3\xa9" "d&state=") + state.toStdString() + " HTTP/1.1\r\n\r\n" },
        { "code with a foreign character", redirectLine ("code=for%3Cged&state=" + state) },
        { "9 KiB", bad ("GET /?code=forged&state=" + state + " HTTP/1.1\r\nX-Pad: " + juce::String::repeatedString ("a", 9 * 1024) + "\r\n\r\n") },
        { "silence", std::string() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Empty means accepted and closed without a byte; the refusal marker would fail this
        // check, so it also shows that the port is still open after each bad request.
        EXPECT_EQ (requestFrom (port, { c.bytes }), "");
        EXPECT_EQ (manager().getOutcome (state), PartnerLoginManager::Outcome::waiting);
    }

    // Same port and same state as the forged requests: none of them may have used up the attempt.
    EXPECT_NE (requestFrom (port, { redirectLine ("code=real&state=" + state) }).find ("Login Successful!"), std::string::npos);
    EXPECT_EQ (manager().takeCode (state), "real");
}

TEST_F (PartnerLoginThread, TheSixteenthRefusalEndsTheAttemptAndAnEndedOrDestroyedListenerFreesItsPort)
{
    auto port = listen();
    const auto state = manager().getState();

    // The attempt survives exactly maxRefusals bad requests and is still waiting afterwards; the
    // one after the loop ends it.
    for (int i = 0; i < PartnerLoginManager::maxRefusals; ++i)
        ASSERT_EQ (requestFrom (port, { redirectLine ("code=x&state=wrong") }), "");

    EXPECT_EQ (manager().getOutcome (state), PartnerLoginManager::Outcome::waiting);
    // The reply is not looked at. The listener runs on its own thread, so the outcome is polled
    // while messages are pumped instead of being read at once.
    requestFrom (port, { redirectLine ("code=x&state=wrong") });
    EXPECT_TRUE (pumpUntil ([&] { return manager().getOutcome (state) == PartnerLoginManager::Outcome::failed; }, eventCeilingMs));

    // A port taken by another program cannot be listened on.
    juce::StreamingSocket other;
    // Holds a loopback port for the length of the check, so startListener is asked for one that is
    // certainly taken. It must report -1 and leave no port bound.
    ASSERT_TRUE (other.createListener (0, "127.0.0.1"));
    EXPECT_EQ (manager().startListener (other.getBoundPort()), -1);
    EXPECT_EQ (manager().getBoundPort(), 0);
    other.close();

    // Ended by its owner, or with the manager destroyed while it waits, the port is free at once.
    port = listen();
    // No pumping or waiting follows, so endAttempt must have released the port by the time it
    // returns for the bind below to succeed.
    manager().endAttempt (manager().getState());
    juce::StreamingSocket again;
    EXPECT_TRUE (again.createListener (port, "127.0.0.1"));
    again.close();

    port = listen();
    // Deleted while its listener still waits for a request; again the port must be free on return.
    // TearDown calls deleteInstance once more, with no instance left.
    PartnerLoginManager::deleteInstance();
    juce::StreamingSocket afterwards;
    EXPECT_TRUE (afterwards.createListener (port, "127.0.0.1"));
}
} // namespace partner_login_thread_test
