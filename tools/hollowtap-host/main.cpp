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

    if (! host::parseOptions (args, options, error))
    {
        std::cerr << "hollowtap-host: " << error << "\n\n" << host::usage() << std::endl;
        return host::usageError;
    }

    return host::run (options);
}
