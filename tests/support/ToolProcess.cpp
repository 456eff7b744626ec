#include "support/ToolProcess.h"

#include "support/Subprocess.h"
#include "support/TestEnvironment.h"

namespace hollowtap::test
{
ToolResult runHostTool (juce::StringArray args, int timeoutMs)
{
    args.insert (0, hostTool().getFullPathName());
    Subprocess process;
    ToolResult result;

    if (! process.start (args, Subprocess::wantStdOut | Subprocess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace hollowtap::test
