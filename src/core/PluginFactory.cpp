#include "engine/Hollowtap.h"

// The VST3 wrapper publishes exactly the parameters that exist when this returns, so the top
// processor creates every host parameter before it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    processor->initParams();
    return processor.release();
}
