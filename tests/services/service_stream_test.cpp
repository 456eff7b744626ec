// The byte cap of one exchange over a reply that declares no length: one ended by closing the
// connection and one in chunks, each over and under the cap, from a server of the test's own on the
// loopback address, for plain requests and uploads alike (which take different ways).

#include <gtest/gtest.h>

#include "services/ServiceStream.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace service_stream_test
{

namespace
{
/** Answers every request on a loopback port with the same bytes, then closes the connection. */
class OneReplyServer
{
public:
    explicit OneReplyServer (std::string replyToSend) : reply (std::move (replyToSend))
    {
        if (! listener.createListener (0, "127.0.0.1"))
            return;

        acceptor = std::thread ([this]
        {
            while (! stopping.load())
            {
                // Polled so that the destructor never waits on a blocking accept.
                if (listener.waitUntilReady (true, 20) != 1)
                    continue;

                if (std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() })
                    serve (*connection);
            }
        });
    }

    ~OneReplyServer()
    {
        stopping = true;

        if (acceptor.joinable())
            acceptor.join();

        listener.close();
    }

    juce::URL address() const { return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/reply"); }
    bool isListening() const { return listener.isConnected(); }

private:
    void serve (juce::StreamingSocket& connection)
    {
        std::string head;

        while (! stopping.load() && head.find ("\r\n\r\n") == std::string::npos)
        {
            if (connection.waitUntilReady (true, 20) != 1)
                continue;

            char c = 0;
            if (connection.read (&c, 1, false) != 1)
                return;

            head += c;
        }

        // The request's body (an upload's) is read before the reply: a connection closed on bytes
        // never read is reset, and the reply lost with it.
        for (auto left = contentLengthOf (head); left > 0 && ! stopping.load();)
        {
            if (connection.waitUntilReady (true, 20) != 1)
                continue;

            char buffer[4096];
            const auto n = connection.read (buffer, (int) std::min (left, sizeof (buffer)), false);

            if (n <= 0)
                return;

            left -= (size_t) n;
        }

        // Without the signal a closed connection raises: a client that stops reading at its cap
        // hangs up mid-reply.
        for (size_t sent = 0; sent < reply.size() && ! stopping.load();)
        {
            const auto n = ::send (connection.getRawSocketHandle(), reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return;

            sent += (size_t) n;
        }
    }

    static size_t contentLengthOf (const std::string& head)
    {
        for (const auto& line : juce::StringArray::fromLines (juce::String (head)))
            if (line.startsWithIgnoreCase ("Content-Length:"))
                return (size_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return 0;
    }

    const std::string reply;
    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    std::thread acceptor;
};

std::string bodyOf (size_t bytes)
{
    std::string body;
    for (size_t i = 0; i < bytes; ++i)
        body += (char) ('a' + (char) (i % 26));
    return body;
}

/** A reply of status 200 whose end is the connection's end. */
std::string closedReply (const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + body;
}

/** A reply of status 200 in chunks of at most 700 bytes. */
std::string chunkedReply (const std::string& body)
{
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

    for (size_t at = 0; at < body.size(); at += 700)
    {
        const auto chunk = body.substr (at, 700);
        reply += juce::String::toHexString ((int) chunk.size()).toStdString() + "\r\n" + chunk + "\r\n";
    }

    return reply + "0\r\n\r\n";
}

constexpr juce::int64 cap = 2000;
} // namespace

TEST (ServiceStream, AReplyWithoutADeclaredLengthIsRefusedOnceItPassesTheCap)
{
    struct Row
    {
        const char* shows;
        std::string (*reply) (const std::string&);
        size_t bodyBytes;
        bool ok;
    };

    const Row rows[] = {
        { "ended by closing, under the cap", closedReply, 1500, true },
        { "ended by closing, at the cap", closedReply, (size_t) cap, true },
        { "ended by closing, one byte over the cap", closedReply, (size_t) cap + 1, false },
        { "ended by closing, far over the cap", closedReply, 200000, false },
        { "in chunks, under the cap", chunkedReply, 1500, true },
        { "in chunks, at the cap", chunkedReply, (size_t) cap, true },
        { "in chunks, one byte over the cap", chunkedReply, (size_t) cap + 1, false },
        { "in chunks, far over the cap", chunkedReply, 200000, false },
    };

    ServiceStream::Options options;
    options.post = false;
    options.maxBytes = cap;
    options.deadlineMs = 30000;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        const auto body = bodyOf (row.bodyBytes);
        OneReplyServer server (row.reply (body));
        ASSERT_TRUE (server.isListening());

        // Read whole as text, and streamed into a download's output.
        ServiceStream text;
        const auto read = text.perform (server.address(), options);
        EXPECT_EQ (read.ok, row.ok);
        EXPECT_EQ (read.status, 200);
        EXPECT_EQ (read.body.toStdString(), row.ok ? body : std::string()) << "a refused reply leaves no body";

        ServiceStream download;
        juce::MemoryOutputStream out;
        juce::int64 lastTotal = 0, mostSoFar = 0;
        const auto fetched = download.download (server.address(), options, out, [&] (juce::int64 soFar, juce::int64 total)
        {
            mostSoFar = soFar;
            lastTotal = total;
        });
        EXPECT_EQ (fetched.ok, row.ok);
        EXPECT_LE (mostSoFar, cap) << "nothing past the cap reaches the output";
        EXPECT_LE ((juce::int64) out.getDataSize(), cap);

        if (row.ok)
        {
            EXPECT_EQ (lastTotal, -1) << "no length was declared";
            EXPECT_EQ (std::string (static_cast<const char*> (out.getData()), out.getDataSize()), body);
        }

        // An upload, which the framework carries, is held to the same cap.
        auto uploadOptions = options;
        uploadOptions.post = true;
        ServiceStream upload;
        const auto sent = upload.perform (server.address().withDataToUpload ("preset_file", "Room.fx", juce::MemoryBlock ("<Preset/>", 9), "txt"),
                                          uploadOptions);
        EXPECT_EQ (sent.ok, row.ok) << "upload";
        EXPECT_EQ (sent.status, 200) << "upload";
        EXPECT_EQ (sent.body.toStdString(), row.ok ? body : std::string()) << "upload";
    }
}

} // namespace service_stream_test
