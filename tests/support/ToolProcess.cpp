/*
 * Starts a child process, gathers both its output streams into one string and then takes its exit
 * code; the host tool goes the same way with its own path put in front.
 */
#include "support/ToolProcess.h"

#include "support/Subprocess.h"
#include "support/TestEnvironment.h"

namespace hollowtap::test
{
ToolResult runProgram (const juce::StringArray& args, int timeoutMs)
{
    Subprocess process;
    ToolResult result;

    if (! process.start (args, Subprocess::wantStdOut | Subprocess::wantStdErr))
    {
        // exitCode keeps its initial -1 here, since there is no process to ask.
        result.output = "could not start " + args[0];
        return result;
    }

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    result.exitCode = (int) process.getExitCode();
    return result;
}

ToolResult runHostTool (juce::StringArray args, int timeoutMs)
{
    args.insert (0, hostTool().getFullPathName());
    return runProgram (args, timeoutMs);
}
} // namespace hollowtap::test
