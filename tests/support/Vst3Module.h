#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>

namespace hollowtap::test
{
/** A VST3 module loaded as a host loads one: the shared object opened, its entry point called, its
    factory at hand; the exit point is called and the object closed on destruction. */
struct Vst3Module
{
    explicit Vst3Module (const juce::File& sharedObject);
    ~Vst3Module();

    void* handle = nullptr;
    bool (*entry) (void*) = nullptr;
    bool (*exit)() = nullptr;
    Steinberg::IPluginFactory* (*getFactory)() = nullptr;
    bool entered = false;

    JUCE_DECLARE_NON_COPYABLE (Vst3Module)
};
} // namespace hollowtap::test
