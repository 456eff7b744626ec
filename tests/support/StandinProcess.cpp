/*
 * Starts a Python program as a child process, learns its address from the first line it prints,
 * and talks to it over HTTP. The constructor either sets baseAddress or leaves it empty with a
 * reason in failure, and an empty address makes send return at once with status 0. The log, state,
 * reset and inject calls go through send and read the JSON it parsed, so without an answer the log
 * is empty and reset and inject give false. The two waits repeat the log request between turns of
 * the message loop.
 */
#include "support/StandinProcess.h"

#include "support/MessagePump.h"

#include <thread>
#include <unistd.h>

namespace hollowtap::test
{
namespace
{
constexpr int startTimeoutMs = 30000;   // a loaded machine starts Python slowly; a healthy one needs well under 1 s
constexpr int requestTimeoutMs = 10000;

/** Reads one line from the child on a helper thread, so that a child that never writes one costs
    a time-out rather than a hung test. */
juce::String readLine (Subprocess& child, int timeoutMs)
{
    juce::String line;
    juce::WaitableEvent done;

    // The thread writes to line and done by reference, so this function may neither read line nor
    // return before the join.
    std::thread reader ([&] {
        char c = 0;
        while (child.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;
        done.signal();
    });

    // Nobody else ends the blocking read: without the kill, the join below would wait as long as
    // the child stays silent. What arrived before the time-out is still returned.
    if (! done.wait (timeoutMs))
        child.kill(); // the pipe closes and the reader returns

    reader.join();
    return line;
}
} // namespace

juce::File StandinProcess::program() { return juce::File (HOLLOWTAP_TEST_STANDIN_PROGRAM); }
juce::File StandinProcess::interpreter() { return juce::File (HOLLOWTAP_TEST_PYTHON); }
juce::File StandinProcess::factoryContent() { return juce::File (HOLLOWTAP_TEST_STANDIN_CONTENT); }

StandinProcess::StandinProcess() : StandinProcess (Options {}) {}

StandinProcess::StandinProcess (Options options)
{
    // The port is not known here, which is why the address has to come back on the child's output.
    // -B keeps Python from writing bytecode files beside the program.
    juce::StringArray arguments { interpreter().getFullPathName(), "-B", program().getFullPathName(),
                                  "--port", "0", "--parent-pid", juce::String (getpid()),
                                  "--page-size", juce::String (options.pageSize) };
    if (options.testControls)
        arguments.add ("--test");
    if (options.factoryContent)
        arguments.addArray ({ "--content", factoryContent().getFullPathName() });
    if (options.data != juce::File())
        arguments.addArray ({ "--data", options.data.getFullPathName() });

    if (! child.start (arguments, Subprocess::wantStdOut))
    {
        failure = "could not start " + arguments.joinIntoString (" ");
        return;
    }

    const auto line = readLine (child, startTimeoutMs).trim();

    if (! line.startsWith ("STANDIN http://127.0.0.1:"))
    {
        failure = "no address line from the stand-in (got \"" + line + "\")";
        kill();
        return;
    }

    baseAddress = line.fromFirstOccurrenceOf ("STANDIN ", false, false);
}

StandinProcess::~StandinProcess()
{
    kill();
}

// May be called again, or when nothing was started: the child then counts as not running and the
// wait returns at once. baseAddress keeps its value, so later requests are still tried and fail to
// connect.
void StandinProcess::kill()
{
    if (child.isRunning())
        child.kill();

    // Needed because the destructor of Subprocess looks for an ended child only once, without
    // waiting, and could leave a zombie.
    child.waitForProcessToFinish (requestTimeoutMs); // reaps it
}

bool StandinProcess::isRunning() const
{
    // The cast is there because asking also reaps an ended child, which changes the Subprocess.
    return baseAddress.isNotEmpty() && const_cast<Subprocess&> (child).isRunning();
}

StandinProcess::Reply StandinProcess::send (const juce::String& path, const Fields& fields, bool asPost) const
{
    Reply reply;

    if (baseAddress.isEmpty())
        return reply;

    // The address ends in a slash, so paths are given without a leading one, as in "__test__/log".
    juce::URL url (baseAddress + path);
    for (const auto& [name, value] : fields)
        url = url.withParameter (name, value);

    const auto handling = asPost ? juce::URL::ParameterHandling::inPostData : juce::URL::ParameterHandling::inAddress;
    auto options = juce::URL::InputStreamOptions (handling).withConnectionTimeoutMs (requestTimeoutMs).withStatusCode (&reply.status);

    if (auto stream = url.createInputStream (options))
    {
        reply.body = stream->readEntireStreamAsString();
        juce::JSON::parse (reply.body, reply.json);
    }

    return reply;
}

StandinProcess::Reply StandinProcess::post (const juce::String& path, const Fields& fields) const
{
    return send (path, fields, true);
}

StandinProcess::Reply StandinProcess::get (const juce::String& path, const Fields& fields) const
{
    return send (path, fields, false);
}

juce::Array<juce::var> StandinProcess::log (int since) const
{
    const auto reply = get ("__test__/log", { { "since", juce::String (since) } });

    if (const auto* entries = reply.json["entries"].getArray())
        return *entries;

    return {};
}

juce::Array<juce::var> StandinProcess::logOf (const juce::String& path, int since) const
{
    juce::Array<juce::var> found;

    for (const auto& entry : log (since))
        if (entry["path"].toString() == path)
            found.add (entry);

    return found;
}

bool StandinProcess::waitForLogOf (const juce::String& path, int count, int since, int timeoutMs) const
{
    auto lastAsked = 0.0;
    return pumpUntil ([&]
    {
        if (juce::Time::getMillisecondCounterHiRes() - lastAsked < 50.0)
            return false;

        // Stamped before the request, so the 50 ms run from one asking to the next. The request
        // itself blocks the message loop until it is answered.
        lastAsked = juce::Time::getMillisecondCounterHiRes();
        return logOf (path, since).size() >= count;
    }, timeoutMs);
}

juce::var StandinProcess::state() const
{
    return get ("__test__/state").json;
}

int StandinProcess::heldRequests() const
{
    const auto reply = get ("__test__/held").json;
    // A missing property would convert to 0 and look like an answer of no held requests.
    return reply.hasProperty ("held") ? (int) reply["held"] : -1;
}

bool StandinProcess::reset() const
{
    return (bool) post ("__test__/reset").json["success"];
}

bool StandinProcess::inject (const juce::String& path, const juce::String& mode, int count, int ms, int size,
                             const juce::String& body) const
{
    Fields fields { { "path", path }, { "mode", mode }, { "count", juce::String (count) }, { "ms", juce::String (ms) } };
    if (size > 0)
        fields.emplace_back ("size", juce::String (size));
    if (body.isNotEmpty())
        fields.emplace_back ("body", body);

    return (bool) post ("__test__/inject", fields).json["success"];
}
bool StandinProcess::waitForLogSize (int n, int timeoutMs) const
{
    auto lastAsked = 0.0;
    return pumpUntil ([&]
    {
        if (juce::Time::getMillisecondCounterHiRes() - lastAsked < 50.0)
            return false;

        lastAsked = juce::Time::getMillisecondCounterHiRes();
        // Counts from the start of the log, so requests that arrived before this call count
        // towards n.
        return log().size() >= n;
    }, timeoutMs);
}

juce::String StandinProcess::sha1Of (const juce::File& file)
{
    Subprocess python;

    // The file name travels as an argument of its own rather than inside the Python code, so
    // quotes or spaces in it need no escaping.
    if (! python.start (juce::StringArray { interpreter().getFullPathName(), "-c",
                                            "import hashlib,sys; print(hashlib.sha1(open(sys.argv[1],'rb').read()).hexdigest())",
                                            file.getFullPathName() }))
        return {};

    return python.readAllProcessOutput().trim();
}

juce::String fieldOf (const juce::var& entry, const juce::String& name)
{
    // The first pair of that name wins: [["id", "7"], ["id", "9"]] gives "7" for "id".
    if (const auto* pairs = entry["fields"].getArray())
        for (const auto& pair : *pairs)
            if (pair[0].toString() == name)
                return pair[1].toString();

    return {};
}

} // namespace hollowtap::test
