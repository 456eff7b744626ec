#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** The browser half of signing in with Google: opens Google's consent page with a redirect to a
    loopback port of this process and waits there, on its own thread, for the browser to bring back
    the authorisation code. It never talks to the maker's web service; the sign-in panel exchanges
    the code.

    One attempt at a time. An attempt has a state of 128 random bits that goes out with the consent
    address; only "GET /?... HTTP/1.x" carrying that state is taken, so a page elsewhere on the
    machine cannot slip its own code in. The socket is bound on 127.0.0.1 only, at a port the system
    chooses, and closed when the attempt ends: after one code or error redirect, after
    maxRefusals refused connections, after attemptLifetimeMs, or when the attempt is ended.
    Each end is announced with a change message.

    Threads: the message thread starts and ends attempts and reads their outcome; the listener
    thread owns the connections and writes the outcome under a lock. */
class PartnerLoginManager : public juce::Thread,
                            public juce::ChangeBroadcaster,
                            public juce::DeletedAtShutdown
{
public:
    PartnerLoginManager();
    ~PartnerLoginManager() override;

    JUCE_DECLARE_SINGLETON (PartnerLoginManager, false)

    /** How an attempt stands. */
    enum class Outcome
    {
        none,       // no such attempt, or it was ended by its owner
        waiting,
        codeArrived,
        failed      // error redirect, too many refusals, time-out, nothing bound
    };

    /** Starts an attempt: binds a free loopback port, starts listening and opens the consent page
        through BrowserLauncher. Any attempt still running is ended first. Returns the attempt's
        state, or an empty text when nothing could be bound or no client id is set up (then no
        browser opens). Message thread. */
    juce::String loginWithGoogle();

    /** Starts an attempt listening on port only (0: a port the system chooses) without opening
        anything; returns the bound port, or -1. The state is then getState(). */
    int startListener (int port);

    /** The port of the running attempt's socket (0 when none is bound). */
    int getBoundPort() const noexcept { return boundPort.load(); }

    /** The state of the latest attempt. */
    juce::String getState() const;

    /** The redirect address given to Google for the latest attempt. */
    juce::String getRedirectUri() const;

    Outcome getOutcome (const juce::String& state) const;

    /** The code of the attempt with that state, once; later calls give an empty text. */
    juce::String takeCode (const juce::String& state);

    /** Ends the attempt with that state if it is the running one: the socket is closed and the
        listener joined. */
    void endAttempt (const juce::String& state);

    /** The consent page's address for an attempt. */
    static juce::URL consentAddress (const juce::String& clientId, int port, const juce::String& state);

    /** 128 bits from the system's random source, URL-safe base64 without padding (22 characters). */
    static juce::String makeState();

    /** Whether a request head (up to its blank line) is a redirect for the state; gives its code,
        or the error it carries. */
    struct Redirect
    {
        bool accepted = false;
        juce::String code;
        bool isError = false;
    };
    static Redirect readRedirect (const juce::String& head, const juce::String& state);

    static constexpr int attemptLifetimeMs = 10 * 60 * 1000;
    static constexpr int maxRefusals = 15;
    static constexpr int maxRequestBytes = 8192;
    static constexpr int requestPatienceMs = 2000;

    void run() override;

private:
    void stopListening();
    int bind (int port);
    /** Keeps the outcome and its code, then announces them. */
    void finish (Outcome outcome, const juce::String& code);
    /** Keeps the outcome and its code without announcing them. */
    void record (Outcome outcome, const juce::String& code);

    /** Reads one request head: to the blank line, at most maxRequestBytes, printable ASCII, within
        requestPatienceMs. Empty when it broke any of these. */
    juce::String readHead (juce::StreamingSocket& connection);

    mutable juce::CriticalSection lock;
    std::unique_ptr<juce::StreamingSocket> socket;
    std::atomic<int> boundPort { 0 };
    juce::String state, code;
    Outcome outcome = Outcome::none;
    juce::uint32 startedAt = 0;
    int redirectPort = 0; // the latest attempt's, kept after its socket closed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartnerLoginManager)
};
