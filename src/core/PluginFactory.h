#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A new top processor, neither master nor registered with the host. Message thread. */
juce::AudioProcessor* createTopProcessor();
