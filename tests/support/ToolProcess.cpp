#include "support/ToolProcess.h"

#include "support/TestEnvironment.h"

namespace hollowtap::test
{
ToolResult runHostTool (juce::StringArray args, int timeoutMs)
{
    args.insert (0, hostTool().getFullPathName());
    juce::ChildProcess process;
    ToolResult result;

    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace hollowtap::test
