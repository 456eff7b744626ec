/*
 * Opens a VST3 shared object, enters it and looks up its factory function, and undoes this in
 * reverse order on destruction.
 */
#include "support/Vst3Module.h"

#include <dlfcn.h>

namespace hollowtap::test
{
Vst3Module::Vst3Module (const juce::File& sharedObject)
    : handle (dlopen (sharedObject.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle == nullptr)
        return;

    entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
    getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
    // A module without the entry point, or whose entry point returns false, stays open but not
    // entered: the destructor then skips ModuleExit and just closes it.
    entered = entry != nullptr && entry (handle);
}

Vst3Module::~Vst3Module()
{
    if (entered && exit != nullptr)
        exit();

    if (handle != nullptr)
        dlclose (handle);
}
} // namespace hollowtap::test
