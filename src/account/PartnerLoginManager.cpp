/*
 * Receives the browser's sign-in redirect on a loopback port. Starting an attempt stops the
 * previous one, binds a socket, stores a fresh state and starts the thread, which accepts
 * connections until one carries that state or the attempt fails. The result is stored under the
 * lock and announced by a change message; the owner then asks for the outcome and takes the code,
 * naming the attempt by its state. The thread uses the socket through a plain pointer, so it must
 * be joined before the socket is destroyed.
 */
#include "account/PartnerLoginManager.h"

#include "core/BrowserLauncher.h"
#include "core/ServiceConfig.h"

#include <sys/random.h>

JUCE_IMPLEMENT_SINGLETON (PartnerLoginManager)

namespace
{
const char* const successPage =
    "<style> body {background-color: #223; color:#ccb; font-family:Inter;} </style><html><body><center><br/><br/>"
    "<h1 style='color:#ff9;'>Login Successful!</h1><p>You can close this window and return to the application.</p>"
    "</center></body></html>";

const char* const failurePage =
    "<style> body {background-color: #223; color:#ccb; font-family:Inter;} </style><html><body><center><br/><br/>"
    "<h1 style='color:#f99;'>Login Failed</h1><p>You can close this window and return to the application.</p>"
    "</center></body></html>";

// isLetterOrDigit also accepts letters beyond ASCII, hence the limit of 128; such a letter falls
// through to the punctuation test and is refused there.
bool isCodeCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) && c < 128
        ? true
        : (c == '-' || c == '.' || c == '_' || c == '~' || c == '/');
}

/** The value of a query parameter, percent escapes decoded ('+' stays: it is not a code character). */
juce::String decodeQueryValue (const juce::String& raw)
{
    // removeEscapeChars turns a plus into a space. Escaping it first brings it back as a plus, so
    // "a+b" stays "a+b" and readRedirect can refuse it.
    return juce::URL::removeEscapeChars (raw.replace ("+", "%2B"));
}
} // namespace

PartnerLoginManager::PartnerLoginManager() : juce::Thread ("Partner Login Listener")
{
}

PartnerLoginManager::~PartnerLoginManager()
{
    // The thread uses this object's members, so it is joined before they go away.
    stopListening();
    clearSingletonInstance();
}

//==============================================================================
juce::String PartnerLoginManager::makeState()
{
    juce::uint8 bytes[16] = {};
    size_t filled = 0;

    // getrandom may deliver fewer bytes than asked or be interrupted by a signal; both lead to
    // another round. Any other error gives an empty text, which startListener takes as a failure.
    while (filled < sizeof (bytes))
    {
        const auto got = getrandom (bytes + filled, sizeof (bytes) - filled, 0);

        if (got > 0)
            filled += (size_t) got;
        else if (errno != EINTR)
            return {};
    }

    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    juce::String text;
    juce::uint32 buffer = 0;
    int bits = 0;

    // Bits collect in buffer and leave six at a time, highest first. Three bytes make four
    // characters, so 16 bytes make 21 and leave two bits over. Older bits shifted out at the top
    // do no harm, as the mask keeps only six.
    for (auto byte : bytes)
    {
        buffer = (buffer << 8) | byte;
        bits += 8;

        while (bits >= 6)
        {
            bits -= 6;
            text += alphabet[(buffer >> bits) & 63];
        }
    }

    // The two left-over bits are moved up by four zero bits to form the 22nd character.
    if (bits > 0)
        text += alphabet[(buffer << (6 - bits)) & 63];

    return text;
}

// The redirect address must stay the same text as getRedirectUri gives, because OAuth compares the
// two when the code is exchanged.
juce::URL PartnerLoginManager::consentAddress (const juce::String& clientId, int port, const juce::String& attemptState)
{
    return juce::URL (ServiceConfig::googleAuthAddress())
        .withParameter ("client_id", clientId)
        .withParameter ("redirect_uri", "http://127.0.0.1:" + juce::String (port))
        .withParameter ("response_type", "code")
        .withParameter ("scope", "email profile")
        .withParameter ("state", attemptState);
}

PartnerLoginManager::Redirect PartnerLoginManager::readRedirect (const juce::String& head, const juce::String& attemptState)
{
    Redirect redirect;

    // Without this an empty state would match a request whose state parameter is empty.
    if (attemptState.isEmpty())
        return redirect;

    // Both line endings are cut, since readHead also accepts a head with bare line feeds.
    const auto requestLine = head.upToFirstOccurrenceOf ("\r\n", false, false).upToFirstOccurrenceOf ("\n", false, false);
    juce::StringArray parts;
    parts.addTokens (requestLine, " ", {});

    // Exactly three parts are required, so a request line with an additional space is refused.
    if (parts.size() != 3 || parts[0] != "GET" || ! (parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0")
        || ! parts[1].startsWith ("/?"))
        return redirect;

    juce::StringArray pairs;
    pairs.addTokens (parts[1].substring (2), "&", {});
    juce::String stateSeen, codeSeen, errorSeen;
    int states = 0, codes = 0, errors = 0;

    for (const auto& pair : pairs)
    {
        // Names are compared undecoded, and unknown ones are skipped. A pair without "=" counts as
        // a parameter with an empty value.
        const auto name = pair.upToFirstOccurrenceOf ("=", false, false);
        const auto value = decodeQueryValue (pair.fromFirstOccurrenceOf ("=", false, false));

        if (name == "state")      { stateSeen = value; ++states; }
        else if (name == "code")  { codeSeen = value; ++codes; }
        else if (name == "error") { errorSeen = value; ++errors; }
    }

    // A repeated parameter refuses the whole request, as it would be unclear which value counts.
    if (states != 1 || stateSeen != attemptState || codes > 1 || errors > 1)
        return redirect;

    // An error wins over a code sent along with it, and the code stays empty.
    if (errors == 1)
    {
        redirect.accepted = true;
        redirect.isError = true;
        return redirect;
    }

    if (codes != 1 || codeSeen.isEmpty() || codeSeen.length() > 2048)
        return redirect;

    for (auto c : codeSeen)
        if (! isCodeCharacter (c))
            return redirect;

    redirect.accepted = true;
    redirect.code = codeSeen;
    return redirect;
}

//==============================================================================
juce::String PartnerLoginManager::loginWithGoogle()
{
    const auto clientId = ServiceConfig::googleClientId();

    // Checked before anything is bound, so a missing client id opens no port.
    if (clientId.isEmpty())
        return {};

    const auto port = startListener (0);

    if (port <= 0)
        return {};

    const auto attemptState = getState();

    // When no browser opens, no redirect can come; the attempt ends now instead of listening for
    // its full ten minutes.
    if (! BrowserLauncher::open (consentAddress (clientId, port, attemptState)))
    {
        endAttempt (attemptState);
        return {};
    }

    return attemptState;
}

int PartnerLoginManager::startListener (int port)
{
    // The old thread must be gone first: startThread does nothing while a thread runs, and the old
    // socket is still in its hands.
    stopListening();

    const auto attemptState = makeState();
    auto listener = std::make_unique<juce::StreamingSocket>();

    if (attemptState.isEmpty() || ! listener->createListener (port, "127.0.0.1"))
        return -1;

    // With port 0 the system picks the number, so it is read back from the socket.
    const auto bound = listener->getBoundPort();

    {
        // All fields change under one lock, so a reader cannot pair the new state with the old
        // code.
        const juce::ScopedLock sl (lock);
        socket = std::move (listener);
        state = attemptState;
        code = {};
        outcome = Outcome::waiting;
        redirectPort = bound;
        startedAt = juce::Time::getMillisecondCounter();
    }

    // Set before the thread starts, because run puts it back to 0 at its end and that must come
    // last.
    boundPort = bound;
    startThread();
    return bound;
}

juce::String PartnerLoginManager::getState() const
{
    const juce::ScopedLock sl (lock);
    return state;
}

juce::String PartnerLoginManager::getRedirectUri() const
{
    // Uses redirectPort because boundPort is 0 again once the redirect has arrived, while the
    // exchange still needs the address.
    const juce::ScopedLock sl (lock);
    return "http://127.0.0.1:" + juce::String (redirectPort);
}

PartnerLoginManager::Outcome PartnerLoginManager::getOutcome (const juce::String& attemptState) const
{
    const juce::ScopedLock sl (lock);
    // An empty state is ruled out first, since after endAttempt the stored state is empty too and
    // would match.
    return attemptState.isNotEmpty() && attemptState == state ? outcome : Outcome::none;
}

juce::String PartnerLoginManager::takeCode (const juce::String& attemptState)
{
    const juce::ScopedLock sl (lock);

    if (attemptState.isEmpty() || attemptState != state)
        return {};

    // A code is good for one exchange.
    return std::exchange (code, {});
}

void PartnerLoginManager::endAttempt (const juce::String& attemptState)
{
    {
        // The lock is given back before stopListening. The thread may need it in record, and
        // joining it while holding the lock would hang both.
        const juce::ScopedLock sl (lock);

        if (attemptState.isEmpty() || attemptState != state)
            return;
    }

    stopListening();

    // Cleared only after the join, so a result recorded at the last moment cannot survive.
    const juce::ScopedLock sl (lock);
    state = {};
    code = {};
    outcome = Outcome::none;
}

void PartnerLoginManager::stopListening()
{
    // The thread looks for the request to stop at least every 200 ms: it is joined, never killed.
    signalThreadShouldExit();
    waitForThreadToExit (-1);

    std::unique_ptr<juce::StreamingSocket> closing;
    {
        const juce::ScopedLock sl (lock);
        std::swap (closing, socket);
    }

    if (closing != nullptr)
        closing->close();

    boundPort = 0;
}

void PartnerLoginManager::record (Outcome ended, const juce::String& receivedCode)
{
    // Both change together: whoever sees codeArrived can also take the code.
    const juce::ScopedLock sl (lock);
    outcome = ended;
    code = receivedCode;
}

void PartnerLoginManager::finish (Outcome ended, const juce::String& receivedCode)
{
    record (ended, receivedCode);
    sendChangeMessage();
}

//==============================================================================
juce::String PartnerLoginManager::readHead (juce::StreamingSocket& connection)
{
    juce::MemoryBlock received;
    // The time limit covers the whole head, so sending it in small pieces wins no extra time.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) requestPatienceMs;
    char chunk[1024];

    while (! threadShouldExit())
    {
        const auto now = juce::Time::getMillisecondCounter();

        // The signed difference survives the counter's wrap: a deadline of 5 and a now of
        // 0xFFFFFFF0 give 21 ms left.
        if ((int) (deadline - now) <= 0)
            return {};

        const auto ready = connection.waitUntilReady (true, juce::jmin (200, (int) (deadline - now)));

        if (ready < 0)
            return {};

        if (ready == 0)
            continue;

        // With 8000 bytes received, room is 192, so the limit is never passed. It is at least 1
        // here, as a full buffer returns at the end of the loop.
        const auto room = maxRequestBytes - (int) received.getSize();
        const auto got = connection.read (chunk, juce::jmin ((int) sizeof (chunk), room), false);

        if (got <= 0)
            return {};

        for (int i = 0; i < got; ++i)
        {
            const auto c = (unsigned char) chunk[i];

            if (! (c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f)))
                return {};
        }

        received.append (chunk, (size_t) got);
        const auto text = received.toString();

        // The whole text is searched, because the blank line may be split between two reads.
        if (text.contains ("\r\n\r\n") || text.contains ("\n\n"))
            return text;

        if ((int) received.getSize() >= maxRequestBytes)
            return {};
    }

    return {};
}

void PartnerLoginManager::run()
{
    // The pointer stays valid for the whole run, since stopListening joins this thread before it
    // releases the socket. State and start time are copied so that the loop needs no lock.
    juce::StreamingSocket* listener = nullptr;
    juce::String attemptState;
    juce::uint32 started = 0;
    {
        const juce::ScopedLock sl (lock);
        listener = socket.get();
        attemptState = state;
        started = startedAt;
    }

    if (listener == nullptr)
        return;

    int refusals = 0;

    while (! threadShouldExit())
    {
        // Unsigned subtraction gives the right age even when the counter has wrapped.
        if (juce::Time::getMillisecondCounter() - started > (juce::uint32) attemptLifetimeMs)
        {
            finish (Outcome::failed, {});
            break;
        }

        const auto ready = listener->waitUntilReady (true, 200);

        if (ready < 0)
        {
            finish (Outcome::failed, {});
            break;
        }

        if (ready == 0)
            continue;

        std::unique_ptr<juce::StreamingSocket> connection (listener->waitForNextConnection());

        if (connection == nullptr)
            continue;

        // A failed read gives an empty head, which readRedirect refuses. A request for anything
        // but "/?", such as a page icon, is refused as well.
        const auto redirect = readRedirect (readHead (*connection), attemptState);

        if (! redirect.accepted)
        {
            connection->close();

            // Fifteen refusals are borne; the sixteenth ends the attempt.
            if (++refusals > maxRefusals)
            {
                finish (Outcome::failed, {});
                break;
            }

            continue;
        }

        // The outcome is kept before the browser hears of it: whoever has seen the page finds the code waiting.
        record (redirect.isError ? Outcome::failed : Outcome::codeArrived, redirect.code);

        const juce::String reply = juce::String ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n")
                                 + (redirect.isError ? failurePage : successPage);
        connection->write (reply.toRawUTF8(), (int) reply.getNumBytesAsUTF8());
        connection->close();

        // record does not announce, so the message goes out here, after the page was sent.
        sendChangeMessage();
        break;
    }

    // Nothing more is taken on this port: it is closed now, not when the next attempt begins.
    listener->close();
    // State, outcome and code remain, so the owner can still fetch them after the port is closed.
    boundPort = 0;
}
