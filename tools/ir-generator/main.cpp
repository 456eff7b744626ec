// Renders the factory impulse responses and writes the factory presets.
//
//   hollowtap-ir-generator responses <folder>   the responses, <folder>/<preset name>.wav
//   hollowtap-ir-generator presets <folder>     the presets, <folder>/Hollowtap/<pack>/<name>.fx
//   hollowtap-ir-generator pictures <folder>    the presets' pictures, <folder>/<name without spaces>.png
//   hollowtap-ir-generator pack-artwork <folder>
//                                               the packs' artwork, <folder>/<pack>.png
//   hollowtap-ir-generator where presets        the factory preset folder of the current roots
//   hollowtap-ir-generator where responses      the factory folder the presets' responses are read from
//   hollowtap-ir-generator where pictures|pack-artwork
//                                               the factory folders the panel and the browser read those from
//   hollowtap-ir-generator install              all of them, into the folders "where" names
//   hollowtap-ir-generator transform-plans <file>
//                                               measures the convolution's transforms on this machine
//   hollowtap-ir-generator where transform-plans
//                                               the file the plug-in reads those measurements from
//
// The folders follow HOLLOWTAP_MACHINE_DATA_ROOT and HOLLOWTAP_USER_DATA_ROOT.

#include "content/FactoryContent.h"
#include "core/FolderLayout.h"
#include "engine/PartitionedConvolver.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: hollowtap-ir-generator responses <folder> | presets <folder> | pictures <folder>"
                 " | pack-artwork <folder> | transform-plans <file>"
                 " | where presets|responses|pictures|pack-artwork|transform-plans | install\n";
    return 64;
}

int report (const juce::Result& result)
{
    if (result.failed())
    {
        std::cerr << "hollowtap-ir-generator: " << result.getErrorMessage() << std::endl;
        return 1;
    }

    return 0;
}

juce::File folderArgument (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto command = args[0];

    if (command == "responses" && args.size() == 2)
        return report (FactoryContent::writeResponses (folderArgument (args[1])));

    if (command == "presets" && args.size() == 2)
        return report (FactoryContent::writePresets (folderArgument (args[1])));

    if (command == "pictures" && args.size() == 2)
        return report (FactoryContent::writePictures (folderArgument (args[1])));

    if (command == "pack-artwork" && args.size() == 2)
        return report (FactoryContent::writePackArtwork (folderArgument (args[1])));

    if (command == "where" && args.size() == 2 && (args[1] == "pictures" || args[1] == "pack-artwork"))
    {
        std::cout << (args[1] == "pictures" ? FactoryContent::pictureFolder() : FactoryContent::packArtworkFolder()).getFullPathName() << std::endl;
        return 0;
    }

    if (command == "transform-plans" && args.size() == 2)
    {
        const auto file = folderArgument (args[1]);

        if (! file.getParentDirectory().createDirectory()
            || ! PartitionedConvolver::exportMeasuredPlans (file.getFullPathName().toRawUTF8()))
        {
            std::cerr << "hollowtap-ir-generator: could not write " << file.getFullPathName() << std::endl;
            return 1;
        }

        return 0;
    }

    if (command == "where" && args.size() == 2 && args[1] == "transform-plans")
    {
        std::cout << factoryTransformPlans().getFullPathName() << std::endl;
        return 0;
    }

    if (command == "where" && args.size() == 2 && (args[1] == "presets" || args[1] == "responses"))
    {
        std::cout << (args[1] == "presets" ? factoryPresetDir() : FactoryContent::responseFolder()).getFullPathName() << std::endl;
        return 0;
    }

    if (command == "install" && args.size() == 1)
        return report (FactoryContent::install());

    return usage();
}
