// A preset document as a file holds it: read as the library reads a file, checked and parsed, its
// tree taken, the processor state inside it read as the processor reads one, and the judgement
// whether it is a preset at all agreeing with that reading.

#include "core/StoredScene.h"
#include "services/PresetFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto reading = PresetFile::readBytes (data, size);

    // A document is read exactly when nothing is held against it.
    if ((reading.root != nullptr) != (reading.outcome == PresetFile::Outcome::read) || (reading.root == nullptr && reading.reason.isEmpty()))
        __builtin_trap();

    if (const auto& root = reading.root)
    {
        const auto tree = PresetFile::toTree (*root);
        const auto state = PresetFile::hexToState (tree["state"].toString());
        StoredScene scene;
        const auto read = StoredScene::read (state.getData(), state.getSize(), scene);

        // A file judged loadable holds a state the processor takes; a listing asks less than a load.
        const auto whyNotLoaded = PresetFile::whyNotAPreset (*root, true);

        if ((whyNotLoaded.isEmpty() && read.failed()) || (whyNotLoaded.isEmpty() && PresetFile::whyNotAPreset (*root, false).isNotEmpty()))
            __builtin_trap();
    }

    return 0;
}
