#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace hollowtap::test
{
/** A child process whose output the test reads, with the calls of the framework's own, which it
    replaces in tests: that one closes its pipe twice when it goes, and a file or socket another thread
    of the test opened in between would be closed under that thread.

    One thread starts, waits for and kills it; readProcessOutput may run on a second thread meanwhile. */
class Subprocess
{
public:
    enum StreamFlags
    {
        wantStdOut = 1,
        wantStdErr = 2
    };

    Subprocess() = default;

    /** Closes the pipe; a child still running is left running, as the framework's class leaves it. */
    ~Subprocess();

    /** Starts arguments[0] (looked up on the PATH) with the rest as its arguments; the streams not
        wanted go to /dev/null. */
    bool start (const juce::StringArray& arguments, int streamFlags = wantStdOut | wantStdErr);

    bool isRunning();

    /** Blocks until numBytes arrived or the child's end of the pipe closed; returns the bytes read. */
    int readProcessOutput (void* destination, int numBytes);

    /** Everything the child writes, until it closes its end of the pipe. */
    juce::String readAllProcessOutput();

    bool waitForProcessToFinish (int timeoutMs);

    /** The exit status of a child that ended by itself, 128 plus the signal of one a signal ended, and 0
        while it runs. */
    juce::uint32 getExitCode();

    /** Sends the child SIGKILL. */
    bool kill();

private:
    void reap();

    pid_t childPid = 0;
    int outputPipe = -1;
    int exitCode = -1;

    JUCE_DECLARE_NON_COPYABLE (Subprocess)
};
} // namespace hollowtap::test
