// The reports that go to the maker without the user asking: the last crash's stack trace and the
// start-up ping, each at most once per process.

#include "services/API_Adaptor.h"

#include "core/FolderLayout.h"
#include "core/MySharedData.h"
#include "core/ServiceConfig.h"
#include "core/FileChecks.h"

namespace
{
std::atomic<bool> uploadingCrash { false };
std::atomic<bool> pinged { false };

juce::String operatingSystem()
{
    return juce::SystemStats::getOperatingSystemName() + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}

/** What is sent of the crash log: the log itself, or a copy of its first bytes when it is longer. */
juce::File crashLogToSend()
{
    const auto log = API_Adaptor::crashLogFile();
    return log.getSiblingFile (log.getFileName() + ".sending");
}
} // namespace

juce::File API_Adaptor::crashLogFile()
{
    return appDir().getChildFile ("crashLog");
}

void API_Adaptor::sendCrashLog()
{
    if (uploadingCrash.exchange (true))
        return;

    // The upload waits for the message thread, so that the client is whole by then; a client that
    // is gone leaves the log on disk for a later process.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<API_Adaptor> (this)]
    {
        if (auto* client = weak.get())
            client->queueCrashLogUpload();
    });
}

void API_Adaptor::queueCrashLogUpload()
{
    const auto log = crashLogFile();

    if (! log.existsAsFile() || ! isOnline())
        return;

    const auto sending = crashLogToSend();
    sending.deleteFile();

    {
        const auto content = FileChecks::readRegular (log, maxCrashLogBytes, true);
        juce::FileOutputStream out (sending);

        if (content.outcome != FileChecks::Outcome::opened || ! out.openedOk() || ! out.write (content.bytes.getData(), content.bytes.getSize()))
            return;
    }

    juce::String email;
    {
        const auto user = getUserData();
        const juce::ScopedLock sl (getUserDataLock());
        email = user.hasProperty ("email") ? user["email"].toString() : ServiceConfig::anonymousEmail();
    }

    const auto url = endpoint (crashReportPath)
                         .withParameter ("product_name", MySharedData::getCurrentProductName())
                         .withParameter ("version", juce::String (MySharedData::getCurrentProductVersion()))
                         .withParameter ("OS", operatingSystem())
                         .withParameter ("user_email", email)
                         .withFileToUpload ("crash_file", sending, "text/plain");

    record (url, fileUpload, false, sending);

    if (! addRequest (url, fileUpload))
        sending.deleteFile();
}

void API_Adaptor::finishCrashReport (bool taken)
{
    // Kept when the service did not take it: the next process sends it again.
    if (taken)
        crashLogFile().deleteFile();

    crashLogToSend().deleteFile();
}

void API_Adaptor::forgetUsagePing() noexcept
{
    pinged = false;
}

bool API_Adaptor::pingUsageStats()
{
    if (! isOnline() || pinged.exchange (true))
        return false;

    const auto url = endpoint ("usage/start_session/")
                         .withParameter ("user_email", getAccountIdentity().email)
                         .withParameter ("product_name", MySharedData::getCurrentProductName())
                         .withParameter ("version", juce::String (MySharedData::getCurrentProductVersion()))
                         .withParameter ("OS", operatingSystem())
                         .withParameter ("host", juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName())
                         .withParameter ("region", juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getDisplayLanguage());

    record (url, apiCall, false);
    return addRequest (url, apiCall);
}
