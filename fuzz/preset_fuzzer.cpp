// A preset document as a file holds it: read as the library reads a file, checked and parsed, its
// tree taken, and the processor state inside it read as the processor reads one.

#include "core/StoredScene.h"
#include "services/PresetFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto root = PresetFile::parseBytes (data, size))
    {
        const auto tree = PresetFile::toTree (*root);
        const auto state = PresetFile::hexToState (tree["state"].toString());
        StoredScene scene;
        StoredScene::read (state.getData(), state.getSize(), scene);
    }

    return 0;
}
