#include "shared_state_fixture.h"

#include "core/CrashHandler.h"

#include <gtest/gtest.h>

#include <csignal>

namespace crash_log_test
{

using hollowtap::test::SharedStateTest;

namespace
{
    using Shared = juce::SharedResourcePointer<MySharedData>;

    // A death test forks this process, which must then hold no thread an earlier test left running
    // (ThreadSanitizer stops a child forked from a process with threads): a suite named so runs first
    // in its process, and a process of its own under the sanitizers (tests/CMakeLists.txt).
    class CrashLogDeathTest : public SharedStateTest
    {
    };

    void hostHandler (int) {}

    void* currentHandler (int signal)
    {
        struct sigaction action {};
        ::sigaction (signal, nullptr, &action);
        return (action.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*> (action.sa_sigaction)
                                                   : reinterpret_cast<void*> (action.sa_handler);
    }
}

TEST_F (CrashLogDeathTest, AChildProcessThatCrashesWritesTheCrashLogInPlaceOfTheOldOne)
{
    const auto crashLog = appDir().getChildFile ("crashLog");
    crashLog.getParentDirectory().createDirectory();
    crashLog.replaceWithText ("an earlier crash");

    // The child is a fork of this process: it builds the shared state under the same scratch
    // roots, then crashes; the crash handler writes the log and kills the child.
    EXPECT_EXIT ({
                     Shared shared;
                     std::raise (SIGSEGV);
                 },
                 testing::KilledBySignal (SIGKILL), "");

    ASSERT_TRUE (crashLog.existsAsFile());
    const auto text = crashLog.loadFileAsString();
    EXPECT_FALSE (text.contains ("an earlier crash"));
    EXPECT_TRUE (text.isNotEmpty());
    EXPECT_EQ (text, text.trim()) << "the trace is trimmed";

    // Lines end in "\r\n" only.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1);

    // One line per frame: its index, then where the code is.
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_GT (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("0   ")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("1   ")) << lines[1];
    EXPECT_TRUE (lines[0].contains ("[0x")) << lines[0];
}

TEST_F (SharedStateTest, TheHostsSignalHandlersComeBackWhenTheSharedStateIsDestroyed)
{
    std::vector<void*> before;
    for (auto signal : CrashHandler::handledSignals)
        before.push_back (currentHandler (signal));

    {
        Shared shared;
        EXPECT_NE (currentHandler (SIGSEGV), before[2]) << "the crash handler is in place while the state lives";
    }

    for (size_t i = 0; i < CrashHandler::handledSignals.size(); ++i)
        EXPECT_EQ (currentHandler (CrashHandler::handledSignals[i]), before[i]) << "signal " << CrashHandler::handledSignals[i];

    // A handler the host sets while the state lives is its own business: it stays.
    struct sigaction original {};
    ::sigaction (SIGSYS, nullptr, &original);
    {
        Shared shared;
        std::signal (SIGSYS, hostHandler);
    }
    EXPECT_EQ (currentHandler (SIGSYS), reinterpret_cast<void*> (&hostHandler));
    ::sigaction (SIGSYS, &original, nullptr);
}

TEST_F (SharedStateTest, TheCrashLogHasWindowsLineEndingsAndAnEmptyTraceWritesNothing)
{
    const auto log = root.getChildFile ("crashLog");

    CrashHandler::writeCrashLog (log, "  \n \t ");
    EXPECT_FALSE (log.exists());

    CrashHandler::writeCrashLog (log, "\nframe 0\nframe 1\n\n");
    EXPECT_EQ (log.loadFileAsString(), "frame 0\r\nframe 1");

    CrashHandler::writeCrashLog (log, "frame 9");
    EXPECT_EQ (log.loadFileAsString(), "frame 9") << "an older log is replaced";
}

} // namespace crash_log_test
