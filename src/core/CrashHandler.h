#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <csignal>

/** Writes the stack trace of a crash to a log file that the next web client uploads.

    The framework's crash handler takes over the process's fatal signals. A plug-in is a guest in
    its host's process, so the handlers that were there before are put back when the installer
    object goes away; while it lives, a crash on any thread writes the log and ends the process.

    Threads: construct and destroy on the message thread; the handler itself runs on whatever
    thread crashed. Only one installer should be alive at a time (the shared state owns it). */
class CrashHandler
{
public:
    /** Installs the handler; crashes are logged to logFile. */
    explicit CrashHandler (const juce::File& logFile);

    /** Restores the signal handlers that were in place before the constructor ran, for every signal
        whose handler is still the one installed here (a handler someone set later stays). */
    ~CrashHandler();

    /** The framework's crash callback: writes the stack trace, one line per frame with "\r\n"
        endings and none after the last, in place of any earlier log. It neither allocates nor takes
        a lock (the heap or a lock may be what broke), so a crash ends the process instead of
        hanging the host. */
    static void myCrashHandlerFunction (void*);

    /** Writes text as the crash log (what the handler does with the stack trace). */
    static void writeCrashLog (const juce::File& logFile, const juce::String& trace);

    /** The signals the framework's handler takes over on this platform. */
    static constexpr std::array<int, 6> handledSignals { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };

private:
    std::array<struct sigaction, handledSignals.size()> previousActions {};
    std::array<struct sigaction, handledSignals.size()> installedActions {};
    bool saved = false;

    JUCE_DECLARE_NON_COPYABLE (CrashHandler)
};
