#include "HostCommands.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    host::Options options;
    juce::String error;

    if (! host::parseOptions (args, options, error))
    {
        std::cerr << "hollowtap-host: " << error << "\n\n" << host::usage() << std::endl;
        return host::usageError;
    }

    return host::run (options);
}
