// Loads the bundle's shared object, makes one plug-in instance and activates it as a host does,
// then lets it go and unloads the object, as often as asked: what a host that scans or reloads its
// plug-ins does to them. Built without the audio libraries the bundle uses, so they come and go with
// it, and a sanitizer's leak check at the end sees whatever the bundle's unloads left behind.
//
//   hollowtap-bundle-cycles BUNDLE_SO TIMES
// Exits with 0 when every cycle went through, else 1 with what failed on standard error.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Steinberg;

namespace
{
bool fail (const char* what, int cycle)
{
    std::fprintf (stderr, "hollowtap-bundle-cycles: cycle %d: %s\n", cycle, what);
    return false;
}

/** One instance, initialised, set up for 48 kHz blocks of 512 and switched on and off. */
bool playOneInstance (IPluginFactory& factory, int cycle)
{
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory.getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;

        Vst::IComponent* component = nullptr;
        if (factory.createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk || component == nullptr)
            return fail ("no component", cycle);

        bool ok = component->initialize (nullptr) == kResultOk;

        Vst::IAudioProcessor* processor = nullptr;
        if (ok && component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) == kResultOk && processor != nullptr)
        {
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
            ok = processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk
                 && component->setActive (false) == kResultOk;
            processor->release();
        }
        else
        {
            ok = false;
        }

        component->terminate();
        component->release();
        return ok || fail ("the instance did not initialise and activate", cycle);
    }

    return fail ("no audio effect class", cycle);
}

bool cycleOnce (const char* path, int cycle)
{
    void* handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return fail (dlerror(), cycle);

    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
    bool ok = entry != nullptr && exit != nullptr && getFactory != nullptr && entry (handle);

    if (ok)
    {
        if (auto* factory = getFactory())
        {
            ok = playOneInstance (*factory, cycle);
            factory->release();
        }
        else
        {
            ok = fail ("no factory", cycle);
        }

        exit();
    }
    else
    {
        fail ("no entry point", cycle);
    }

    dlclose (handle);
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 || std::atoi (argv[2]) < 1)
    {
        std::fprintf (stderr, "usage: hollowtap-bundle-cycles BUNDLE_SO TIMES\n");
        return 2;
    }

    for (int cycle = 1; cycle <= std::atoi (argv[2]); ++cycle)
        if (! cycleOnce (argv[1], cycle))
            return 1;

    return 0;
}
