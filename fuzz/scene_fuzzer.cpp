// A host state or a preset's state as the processor receives it: the binary value tree or the older
// binary XML, each through its bounded reader, and a scene that reads written back as a host saves it.

#include "core/StoredScene.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    StoredScene scene;

    if (StoredScene::read (data, size, scene).wasOk())
    {
        juce::MemoryOutputStream out;
        scene.scene.writeToStream (out);
    }

    return 0;
}
