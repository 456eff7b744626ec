#pragma once

#include <juce_core/juce_core.h>

namespace hollowtap::test
{
/** What a command-line tool printed (standard output and error together) and its exit code (-1 when
    it could not be started). */
struct ToolResult
{
    int exitCode = -1;
    juce::String output;
};

/** Runs args[0] (looked up on the PATH) with the rest as its arguments and waits for it, at most
    timeoutMs. */
ToolResult runProgram (const juce::StringArray& args, int timeoutMs = 120000);

/** Runs the built host tool with args and waits for it. */
ToolResult runHostTool (juce::StringArray args, int timeoutMs = 120000);
} // namespace hollowtap::test
