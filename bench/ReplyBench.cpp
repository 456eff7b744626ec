// Reading service replies: how long a reply of each hostile shape takes to be read or refused,
// at sizes up to the client's 8 MiB cap. Prints one row per shape; judges nothing.

#include "BenchCommands.h"
#include "BenchSupport.h"

#include "account/NewsList.h"
#include "account/UserBox.h"
#include "core/MySharedData.h"
#include "services/API_Adaptor.h"
#include "services/JsonToJuce.h"
#include "ui/DisplayMessage.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t replyCapBytes = 8u * 1024u * 1024u;

std::string replyRepeatUntil (const std::string& head, const std::string& unit, const std::string& tail, size_t total)
{
    std::string text (head);
    while (text.size() + unit.size() + tail.size() <= total)
        text += unit;
    return text + tail;
}

std::string replyWideObject (int members)
{
    std::string text ("{");
    for (int i = 0; i < members; ++i)
        text += (i > 0 ? ",\"k" : "\"k") + std::to_string (i) + "\":1";
    return text + "}";
}

/** Objects of `members` distinct names each, in one array, up to `total` bytes. */
std::string replyManyWideObjects (int members, size_t total)
{
    const auto one = replyWideObject (members);
    std::string text ("[");
    while (text.size() + one.size() + 2 <= total)
        text += (text.size() > 1 ? "," : "") + one;
    return text + "]";
}

/** Arrays of `items` numbers each, in arrays of `items`, up to `total` bytes. */
std::string replyGridOfScalars (int items, size_t total)
{
    std::string row ("[");
    for (int i = 0; i < items; ++i)
        row += i > 0 ? ",0" : "0";
    row += "]";
    std::string text ("[");
    while (text.size() + row.size() + 2 <= total)
        text += (text.size() > 1 ? "," : "") + row;
    return text + "]";
}

/** Small objects, a hundred to an array, in an array of arrays, up to `total` bytes. */
std::string replyManySmallObjects (size_t total)
{
    std::string group ("[");
    for (int i = 0; i < 100; ++i)
        group += i > 0 ? ",{\"a\":1}" : "{\"a\":1}";
    group += "]";
    std::string text ("[");
    while (text.size() + group.size() + 2 <= total)
        text += (text.size() > 1 ? "," : "") + group;
    return text + "]";
}

/** Objects of five members each in one array, up to `total` bytes; the names are all different, or
    cycle through `names` of them. */
std::string replyManyNames (size_t total, int names)
{
    std::string text ("[");
    for (long i = 0;; i += 5)
    {
        std::string object ("{");
        for (long k = i; k < i + 5; ++k)
            object += (k > i ? ",\"k" : "\"k") + std::to_string (names > 0 ? k % names : k) + "\":1";
        object += "}";
        if (text.size() + object.size() + 2 > total)
            break;
        text += (text.size() > 1 ? "," : "") + object;
    }
    return text + "]";
}

void printReplyRow (const char* shape, const std::string& body)
{
    const auto text = juce::String::fromUTF8 (body.data(), (int) body.size());
    juce::ValueTree tree ("response");
    const auto start = bench::wallSeconds();
    bool read = false;
    {
        JsonToJuceReader reader;
        read = reader.ReadJsonSynchronous (text, tree);
    }
    const auto seconds = bench::wallSeconds() - start;
    std::cout << "| " << shape << " | " << juce::String ((double) body.size() / (1024.0 * 1024.0), 2) << " | "
              << (read ? "read" : "refused") << " | " << juce::String (seconds * 1000.0, 1) << " |\n";
}
} // namespace

/** The local stand-in of the web service with its test controls, as a child of this process. */
struct Standin
{
    Standin()
    {
        const juce::StringArray command { "python3", "-B", HOLLOWTAP_BENCH_STANDIN, "--port", "0", "--test",
                                          "--parent-pid", juce::String (getpid()) };
        if (! child.start (command, juce::ChildProcess::wantStdOut))
            return;

        std::string line;
        char c = 0;
        while (child.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;

        if (juce::String (line).startsWith ("STANDIN "))
            address = juce::String (line).fromFirstOccurrenceOf (" ", false, false).trim();
    }

    ~Standin() { child.kill(); }

    /** The next count requests to path answer body, whatever they asked. */
    bool answerWith (const juce::String& path, const juce::String& body, int count) const
    {
        ServiceStream stream;
        const auto url = juce::URL (address + "__test__/inject").withParameter ("path", path).withParameter ("mode", "raw")
                             .withParameter ("count", juce::String (count)).withParameter ("body", body);
        return stream.perform (url, {}).ok;
    }

    juce::ChildProcess child;
    juce::String address;
};

/** Blocking calls against the stand-in, each answered with a 36-byte reply: their median and
    slowest wall time. */
void printBlockingCallRows()
{
    Standin standin;

    if (standin.address.isEmpty())
    {
        std::cout << "| blocking call, 36-byte reply | n/a (the stand-in did not start) | | |\n";
        return;
    }

    const juce::String previousService (std::getenv ("HOLLOWTAP_SERVICE_URL"));
    ::setenv ("HOLLOWTAP_SERVICE_URL", standin.address.toRawUTF8(), 1);
    const juce::String reply ("{\"id\":1,\"email\":\"a@example.org\"}    ");
    constexpr int calls = 20;

    const auto row = [&] (const char* what, const juce::String& path, auto&& call)
    {
        standin.answerWith (path, reply, calls);
        API_Adaptor client;
        std::vector<double> times;

        for (int i = 0; i < calls; ++i)
        {
            const auto start = bench::wallSeconds();
            call (client);
            times.push_back (bench::wallSeconds() - start);
        }

        std::sort (times.begin(), times.end());
        std::cout << "| " << what << ", " << reply.getNumBytesAsUTF8() << "-byte reply (median of " << calls << ") | "
                  << juce::String (times[times.size() / 2] * 1000.0, 1) << " | slowest | "
                  << juce::String (times.back() * 1000.0, 1) << " |\n";
    };

    std::cout << "\n### Blocking calls to the local stand-in (wall time on the calling thread)\n\n"
              << "| call | median ms | | slowest ms |\n|---|---|---|---|\n";
    row ("user details by id", API_Adaptor::userInfoPath, [] (API_Adaptor& c) { c.getUserInfo (1, true); });
    row ("sign-in", API_Adaptor::loginPath, [] (API_Adaptor& c) { c.customer_Login ("a@example.org", "pw", true); });
    ::setenv ("HOLLOWTAP_SERVICE_URL", previousService.toRawUTF8(), 1);
}

/** What oversized texts from the service cost the message thread where they are shown: each row
    is one step as the editor takes it, showing included (a notice through a sink, as without a
    display; a card and a news entry painted into an image). */
void printServiceTextRows()
{
    const auto huge = [] (int characters) { return juce::String::repeatedString ("w", characters); };
    const auto row = [] (const char* what, auto&& step)
    {
        const auto start = bench::wallSeconds();
        step();
        std::cout << "| " << what << " | " << juce::String ((bench::wallSeconds() - start) * 1000.0, 1) << " |\n";
    };

    // The shared state every view holds is made before the clock starts.
    const juce::SharedResourcePointer<MySharedData> shared;
    std::cout << "\n### Oversized service texts on the message thread\n\n| step | ms |\n|---|---|\n";

    const auto previousSink = setDisplayMessageSink ([] (const juce::String&) {});
    row ("an upload's error message of 1,000,000 characters, told as a notice", [&]
    {
        API_Adaptor client;
        client.reportProfileUpload (juce::ValueTree ("response", { { "errorMessage", huge (1000000) } }), false);
    });
    setDisplayMessageSink (previousSink);

    row ("a user card with a 4 MB name, headline and website, filled and painted", [&]
    {
        UserInfoBox card (-1);
        card.setUser (juce::ValueTree ("userData", { { "name", huge (4000000) }, { "headline", huge (4000000) },
                                                     { "url", huge (4000000) } }));
        card.setSize (300, 120);
        card.createComponentSnapshot (card.getLocalBounds());
    });

    row ("a news entry with a 4 MB headline and text, made and painted", [&]
    {
        NewsList::NewsItem news (juce::ValueTree ("object", { { "headline", huge (4000000) }, { "body", huge (4000000) } }));
        news.setSize (400, 120);
        news.createComponentSnapshot (news.getLocalBounds());
    });
}

int bench::runReplyBench (const Arguments&)
{
    printBlockingCallRows();
    printServiceTextRows();

    std::cout << "\n### Service replies read or refused (JsonToJuceReader, message-thread cost)\n\n"
              << "| shape | MiB | outcome | ms |\n|---|---|---|---|\n";

    printReplyRow ("a real pack list (2,000 packs of 12 members)",
         replyRepeatUntil ("{\"packs\":[", "{\"id\":1,\"name\":\"Pack\",\"producer\":\"P\",\"price\":\"9.99\",\"tags\":\"a,b\",\"image\":\"x\","
                                      "\"count\":12,\"new\":false,\"free\":true,\"genre\":\"g\",\"size\":1000,\"date\":\"2026\"},",
                      "{}]}", 2000 * 130));
    printReplyRow ("single-quoted string hiding 1,000,000 levels",
         "['\"'," + std::string (1000000, '[') + std::string (1000000, ']') + ",\"x\"]");
    printReplyRow ("one object of 4,096 members, the most names a reply takes", replyWideObject (4096));
    printReplyRow ("one object of 9,999 members", replyWideObject (9999));
    printReplyRow ("one object of 200,000 members", replyWideObject (200000));
    printReplyRow ("8 MiB of 100,000 nested arrays, then filler",
         replyRepeatUntil (std::string (100000, '[') + std::string (100000, ']'), " ", "", replyCapBytes));
    printReplyRow ("8 MiB of objects of 9,999 members", replyManyWideObjects (9999, replyCapBytes));
    printReplyRow ("8 MiB of objects of 1,000 members", replyManyWideObjects (1000, replyCapBytes));
    printReplyRow ("8 MiB of objects of 100 members", replyManyWideObjects (100, replyCapBytes));
    printReplyRow ("one array of 10,000 numbers, the most one tree takes", replyGridOfScalars (10000, 30000));
    printReplyRow ("8 MiB of arrays of 9,999 numbers", replyGridOfScalars (9999, replyCapBytes));
    printReplyRow ("8 MiB of arrays of 1,000 numbers", replyGridOfScalars (1000, replyCapBytes));
    printReplyRow ("8 MiB of arrays of 100 numbers", replyGridOfScalars (100, replyCapBytes));
    printReplyRow ("8 MiB of arrays of 10 numbers", replyGridOfScalars (10, replyCapBytes));
    printReplyRow ("8 MiB of small objects, 100 to an array", replyManySmallObjects (replyCapBytes));
    printReplyRow ("8 MiB of 750,000 distinct member names in small objects", replyManyNames (replyCapBytes, 0));
    printReplyRow ("the same with 100 names repeated", replyManyNames (replyCapBytes, 100));
    printReplyRow ("8 MiB in one string", replyRepeatUntil ("{\"filler\":\"", "x", "\"}", replyCapBytes));
    return 0;
}
