#include "core/CrashHandler.h"

namespace
{
    // Resolved when the handler is installed: the crashing thread must not have to take the
    // folder layout's lock, which it might itself be holding.
    juce::File& crashLogFile()
    {
        static juce::File file;
        return file;
    }
}

CrashHandler::CrashHandler (const juce::File& logFile)
{
    crashLogFile() = logFile;

    saved = true;
    for (size_t i = 0; i < handledSignals.size(); ++i)
        saved = saved && ::sigaction (handledSignals[i], nullptr, &previousActions[i]) == 0;

    juce::SystemStats::setApplicationCrashHandler (myCrashHandlerFunction);

    for (size_t i = 0; i < handledSignals.size(); ++i)
        saved = saved && ::sigaction (handledSignals[i], nullptr, &installedActions[i]) == 0;
}

CrashHandler::~CrashHandler()
{
    if (! saved)
        return;

    for (size_t i = 0; i < handledSignals.size(); ++i)
    {
        struct sigaction current {};

        if (::sigaction (handledSignals[i], nullptr, &current) == 0 && current.sa_handler == installedActions[i].sa_handler)
            ::sigaction (handledSignals[i], &previousActions[i], nullptr);
    }
}

void CrashHandler::myCrashHandlerFunction (void*)
{
    writeCrashLog (crashLogFile(), juce::SystemStats::getStackBacktrace());
}

void CrashHandler::writeCrashLog (const juce::File& logFile, const juce::String& trace)
{
    const auto text = trace.trim();

    if (text.isEmpty() || logFile == juce::File())
        return;

    logFile.getParentDirectory().createDirectory();
    logFile.deleteFile();
    logFile.appendText (text, false, false, "\r\n");
}
