#include "core/PluginFactory.h"

#include "core/ScopedMessageThreadAccess.h"
#include "engine/Hollowtap.h"

juce::AudioProcessor* createTopProcessor()
{
    return new HollowtapProcessor();
}

// The VST3 wrapper publishes exactly the parameters that exist when this returns, so the top
// processor creates every host parameter before it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    const ScopedMessageThreadAccess messageThread;
    auto processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    processor->initParams();
    return processor.release();
}
