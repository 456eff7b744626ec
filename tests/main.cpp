#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

#include "services/API_Adaptor.h"
#include "support/TestEnvironment.h"
#include "support/ThreadStarts.h"
#include "support/XTestDisplay.h"

namespace
{
/** What the process returns when no test failed but some skipped: ctest reports the run as skipped
    (SKIP_RETURN_CODE in tests/skip_report.cmake), also when it ran several tests. A sanitizer's own
    exit code and a failure stay failures. */
constexpr int skippedExitCode = 77;

/** Set when main returns skippedExitCode. */
bool exitingAsSkipped = false;

/** Writes the log as the framework does, and turns the framework's leak report into a failure in a
    process that reports its tests as skipped: the report comes while statics are destroyed, after
    main has returned, and ctest lets the skip code win over the report's output pattern. Never
    deleted: the report may come from any static's destruction. */
class LeakReportWatch final : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());

        if (exitingAsSkipped && message.contains ("juce_LeakedObjectDetector.h"))
            std::_Exit (1);
    }
};

/** Prints one line per skipped test with its reason, for the skip check of scripts/check-skips. */
class SkipReport final : public testing::EmptyTestEventListener
{
    void OnTestEnd (const testing::TestInfo& test) override
    {
        if (! test.result()->Skipped())
            return;

        std::string reason;

        for (int i = 0; i < test.result()->total_part_count(); ++i)
            if (const auto& part = test.result()->GetTestPartResult (i); part.skipped())
                reason += part.message();

        for (auto& c : reason)
            if (c == '\n')
                c = ' ';

        std::printf ("hollowtap-skip: %s.%s: %s\n", test.test_suite_name(), test.name(), reason.c_str());
        std::fflush (stdout);
    }
};
} // namespace

/** Prints one line per test that started a thread of ours, "hollowtap-threads: Suite.Test": the
    label by which the ThreadSanitizer stage picks its tests (scripts/test keeps the list). A thread
    started outside any test (by a suite's set-up) counts for the test that follows. */
class ThreadReport final : public testing::EmptyTestEventListener
{
    void OnTestProgramStart (const testing::UnitTest&) override { before = hollowtap::test::ThreadStarts::count(); }

    void OnTestEnd (const testing::TestInfo& test) override
    {
        const auto now = hollowtap::test::ThreadStarts::count();

        if (now != before)
        {
            std::printf ("hollowtap-threads: %s.%s\n", test.test_suite_name(), test.name());
            std::fflush (stdout);
        }

        before = now;
    }

    std::size_t before = 0;
};

/** Clips the service described stay known for the life of a process; each test starts knowing none,
    as a test counts the requests its own stand-in receives. */
class FreshClipDescriptions final : public testing::EmptyTestEventListener
{
    void OnTestStart (const testing::TestInfo&) override { API_Adaptor::forgetClipDescriptions(); }
};

// Every test process gets scratch roots for the user's and the machine's folders before anything
// reads them, so no test ever writes under the real home or machine folders, and a web service
// address on the loopback address, so no test ever reaches the network. Under ctest each also gets an
// X server of its own, and X errors that do not end it.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append (new SkipReport());
    testing::UnitTest::GetInstance()->listeners().Append (new FreshClipDescriptions());
    hollowtap::test::ThreadStarts::learnFrameworkThreads();

    if (hollowtap::test::ThreadStarts::counts())
        testing::UnitTest::GetInstance()->listeners().Append (new ThreadReport());
    // Kept for the life of the process (the framework's leak report comes after main returns); held
    // here as well, as tests that swap the logger may leave another one current.
    static auto* const leakReportWatch = new LeakReportWatch();
    juce::Logger::setCurrentLogger (leakReportWatch);
    hollowtap::test::useDisplayGivenByCtest();
    hollowtap::test::surviveXErrors();
    hollowtap::test::redirectRootsToScratch();
    hollowtap::test::pointServiceAtClosedPort();

    juce::ScopedJuceInitialiser_GUI juce;

    // Making the desktop starts a helper process for the theme, whose pipe the framework then closes
    // twice: a file another thread opened in between would be closed under it. Made here, while the
    // process has no other thread, as the plug-in makes it before it starts threads of its own.
    juce::Desktop::getInstance();

    const int result = RUN_ALL_TESTS();
    hollowtap::test::removeScratch();

    if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
    {
        exitingAsSkipped = true;
        return skippedExitCode;
    }

    return result;
}
