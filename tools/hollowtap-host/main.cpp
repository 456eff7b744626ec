#include "HostCommands.h"

#include <iostream>

namespace
{
/** The plug-in's code keeps its notes (a state or a file it could not take, a value it clamped) for
    an installed logger; this tool shows them on its standard error, as a host's log would. */
struct StandardErrorLogger final : juce::Logger
{
    void logMessage (const juce::String& message) override { std::cerr << message << std::endl; }
};
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << host::usage() << std::endl;
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    host::Options options;
    juce::String error;
    int exitCode = host::usageError;

    if (! host::parseOptions (args, options, error, exitCode))
    {
        std::cerr << "hollowtap-host: " << error << "\n\n" << host::usage() << std::endl;
        return exitCode;
    }

    StandardErrorLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    const int status = host::run (options);
    juce::Logger::setCurrentLogger (nullptr);
    return status;
}
