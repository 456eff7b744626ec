#include "HostCommands.h"

#include <iostream>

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

    return host::run (options);
}
