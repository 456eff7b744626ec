#pragma once

// The framework's module headers, precompiled once per target: every unit of the product, the tools
// and the tests reads some of them, and together they take longer to parse than most units take to
// compile. Nothing includes this file by name. The dsp module stays out: its vector-register overloads
// of the min and max helpers would take part in calls of units that never asked for them.

// libstdc++ 12 marks std::get_temporary_buffer deprecated and still calls it inside std::stable_sort
// (later releases silence their own call), so clang reports the library's own line wherever a sort
// is instantiated. The pragma covers that header's lines only, read here first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <algorithm>
#pragma GCC diagnostic pop

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
