#pragma once

#include <juce_core/juce_core.h>

#include "support/Subprocess.h"

#include <utility>
#include <vector>

namespace hollowtap::test
{
/** The local stand-in of the web service (tools/service-standin), run as a child of this test
    process on a loopback port of its own, with its test controls on.

    A network test makes one before it builds any shared state or processor, points
    HOLLOWTAP_SERVICE_URL at address() (ScopedEnvironment) and leaves the variable alone while a
    web client lives: the product reads the environment at every call, and setenv racing a
    worker's getenv is undefined. ctest runs every test in its own process, so one stand-in per
    test keeps parallel runs apart.

    The stand-in watches this process and exits by itself when it is gone; the destructor kills
    the child it started, and only that one.

    Threads: the thread that made it (the controls make blocking requests of a few seconds at most). */
class StandinProcess
{
public:
    struct Options
    {
        bool testControls = true;
        bool factoryContent = true; // serve the factory presets generated at build time
        int pageSize = 20;
        juce::File data;            // keep state and uploads here; none: in memory
    };

    using Fields = std::vector<std::pair<juce::String, juce::String>>;

    struct Reply
    {
        int status = 0;             // 0: no connection
        juce::String body;
        juce::var json;             // void when the body is not JSON
    };

    StandinProcess();
    explicit StandinProcess (Options options);
    ~StandinProcess();

    /** True once the address line arrived and the child still runs. */
    bool isRunning() const;

    /** "http://127.0.0.1:<port>/", or empty when the stand-in did not start. */
    juce::String address() const { return baseAddress; }

    /** What went wrong when address() is empty. */
    juce::String startupError() const { return failure; }

    /** A request to the stand-in: POST with the fields in the body, or GET with them in the query. */
    Reply post (const juce::String& path, const Fields& fields = {}) const;
    Reply get (const juce::String& path, const Fields& fields = {}) const;

    /** The requests it received after the one numbered since: each entry has "seq", "method",
        "path", "fields" (ordered [name, value] pairs), "files" (field, filename, size, sha1) and
        "expect". */
    juce::Array<juce::var> log (int since = 0) const;

    /** The entries of log (since) for one path. */
    juce::Array<juce::var> logOf (const juce::String& path, int since = 0) const;

    /** Pumps the message loop until the log holds count entries for path after since, asking
        the stand-in at most every 50 ms; false when timeoutMs passed first. */
    bool waitForLogOf (const juce::String& path, int count, int since, int timeoutMs) const;

    /** Balances, purchases, uploads, crash reports and pings (no passwords). */
    juce::var state() const;

    /** How many requests an injected "hang" holds now (-1 when the stand-in does not answer). */
    int heldRequests() const;

    /** Pumps the message thread until the log holds at least n requests (asked every 50 ms, so as
        not to crowd out the connections under test); false when timeoutMs passed first. */
    bool waitForLogSize (int n, int timeoutMs = 60000) const;

    /** The SHA-1 of a file's bytes in hexadecimal, as the log gives uploaded files. */
    static juce::String sha1Of (const juce::File& file);

    /** Back to the seed data; forgets the log and the injections, releases hanging requests. */
    bool reset() const;

    /** The next count requests to path ("*": any) fail in the given way: "empty", "notjson",
        "status500", "status404", "delay" (ms), "hang" (until reset), "drop", "truncate", "deep"
        (size levels), "big" (size bytes), "wide" (one object of size members), "single-quoted" (a
        single-quoted string, then size nested arrays), "raw" (body) or "redirect" (a 307 to the stand-in's own
        path given as body). */
    bool inject (const juce::String& path, const juce::String& mode, int count = 1, int ms = 0, int size = 0,
                 const juce::String& body = {}) const;

    /** Kills the child now (the destructor does it otherwise). */
    void kill();

    static juce::File program();
    static juce::File interpreter();
    static juce::File factoryContent();

private:
    Reply send (const juce::String& path, const Fields& fields, bool asPost) const;

    Subprocess child;
    juce::String baseAddress, failure;

    JUCE_DECLARE_NON_COPYABLE (StandinProcess)
};

/** The value of one request field of a log entry (empty when the request had no such field). */
juce::String fieldOf (const juce::var& entry, const juce::String& name);
} // namespace hollowtap::test
