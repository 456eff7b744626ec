// The reports the product sends without the user asking, against the local stand-in: the last
// crash's log (once per process, kept until the service has taken it) and the start-up ping sent by
// a client that deletes itself. Each test runs in a process of its own, as the reports are once per
// process.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "services/API_Adaptor_Deleting.h"
#include "support/MessagePump.h"
#include "support/StandinProcess.h"

namespace web_client_reports_test
{

using namespace hollowtap::test;

namespace
{
constexpr int patienceMs = 60000;

class WebClientReports : public SharedStateTest
{
protected:
    void SetUp() override { ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString(); }

    static juce::StringArray fieldsOf (const juce::var& entry)
    {
        juce::StringArray fields;
        for (const auto& pair : *entry["fields"].getArray())
            fields.add (pair[0].toString() + "=" + pair[1].toString());
        return fields;
    }

    static juce::String sha1Of (const juce::MemoryBlock& bytes)
    {
        const auto file = juce::File::createTempFile ("sha1");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        const auto digest = StandinProcess::sha1Of (file);
        file.deleteFile();
        return digest;
    }

    static juce::String operatingSystem()
    {
        return juce::SystemStats::getOperatingSystemName() + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
    }

    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
};

class CrashReport : public WebClientReports,
                    public ::testing::WithParamInterface<const char*>
{
};
} // namespace

TEST_P (CrashReport, OneUploadOfTheLogsFirst256KiBWhichGoesOnlyOnceTheServiceTookIt)
{
    const juce::String fault = GetParam();
    const auto log = API_Adaptor::crashLogFile();
    ASSERT_TRUE (log.getParentDirectory().createDirectory().wasOk());

    // Built in a stream, which grows geometrically: a block appended to line by line is reallocated
    // every time, which the sanitizer builds pay for in full.
    juce::MemoryOutputStream lines;
    for (int line = 0; lines.getDataSize() < 300 * 1024; ++line)
        lines << "frame " << line << "\r\n";
    const auto trace = lines.getMemoryBlock();
    ASSERT_TRUE (log.replaceWithData (trace.getData(), trace.getSize()));

    if (fault.isNotEmpty())
        ASSERT_TRUE (standin.inject (API_Adaptor::crashReportPath, fault));

    {
        API_Adaptor first, second, third;
        ASSERT_TRUE (standin.waitForLogSize (1));
        ASSERT_TRUE (pumpUntil ([&] { return ! first.isThreadRunning() && first.getNumQueuedRequests() == 0; }, patienceMs));
        pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no report from the others.
    }

    const auto entries = standin.log();
    ASSERT_EQ (entries.size(), 1);
    EXPECT_EQ (entries[0]["path"].toString(), API_Adaptor::crashReportPath);
    EXPECT_EQ (fieldsOf (entries[0]).joinIntoString ("&"),
               "product_name=Hollowtap&version=0.2&OS=" + operatingSystem() + "&user_email=" + ServiceConfig::anonymousEmail());
    EXPECT_TRUE (operatingSystem().endsWith (" (64)"));

    const auto sent = entries[0]["files"][0];
    EXPECT_EQ (sent["field"].toString(), "crash_file");
    EXPECT_EQ (sent["content_type"].toString(), "text/plain");
    EXPECT_EQ ((int) sent["size"], (int) API_Adaptor::maxCrashLogBytes);
    EXPECT_EQ (sent["sha1"].toString(), sha1Of (juce::MemoryBlock (trace.getData(), (size_t) API_Adaptor::maxCrashLogBytes)));

    EXPECT_EQ (log.existsAsFile(), fault.isNotEmpty()) << "kept for a later process unless the service took it";
    EXPECT_EQ (log.getSize(), fault.isNotEmpty() ? (juce::int64) trace.getSize() : 0);
    EXPECT_EQ (log.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), fault.isNotEmpty() ? 1 : 0)
        << "nothing else is left behind";
}

INSTANTIATE_TEST_SUITE_P (Replies, CrashReport, ::testing::Values ("", "status500", "drop"));

TEST_F (WebClientReports, WithoutACrashLogClientsSendNothing)
{
    {
        API_Adaptor first, second;
        pumpMessages (500); // A fixed spell, as the point is that nothing is sent.
    }

    EXPECT_EQ (standin.log().size(), 0);
}

TEST_F (WebClientReports, TheUsagePingGoesOncePerProcessAndItsClientsGoAwayByThemselves)
{
    juce::WeakReference<API_Adaptor> pinging (API_Adaptor_Deleting::sendUsagePing());
    ASSERT_NE (pinging.get(), nullptr);
    ASSERT_TRUE (standin.waitForLogSize (1));
    ASSERT_TRUE (pumpUntil ([&] { return pinging.get() == nullptr; }, patienceMs)) << "deleted once its ping is done";

    EXPECT_EQ (API_Adaptor_Deleting::sendUsagePing(), nullptr) << "the second sends nothing and is gone at once";
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no second ping.

    const auto entries = standin.log();
    ASSERT_EQ (entries.size(), 1);
    EXPECT_EQ (entries[0]["path"].toString(), "usage/start_session/");

    const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    const auto region = juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getDisplayLanguage();
    EXPECT_EQ (fieldsOf (entries[0]).joinIntoString ("&"),
               "user_email=&product_name=Hollowtap&version=0.2&OS=" + operatingSystem() + "&host=" + host + "&region=" + region);
}

} // namespace web_client_reports_test
