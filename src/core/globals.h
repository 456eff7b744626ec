#pragma once

#include <juce_core/juce_core.h>

#include "core/FolderLayout.h"

/* Constants shared by every source file: the folder layout (see FolderLayout.h), the file types the
   system recognises, the mel-scaled frequency range of every frequency control and graph, the on/off
   range of buttons and the format name of the internal processors.

   The objects below are file-local on purpose: each source file builds its own copy before its own
   statics, so no static initialiser elsewhere can see one of them unbuilt. */

//==============================================================================
// mel(f) = 2595 log10 (1 + f / 700)
inline constexpr double minMel = 31.748414402145066; // mel (20 Hz)
inline constexpr double maxMel = 3816.913632623705;  // mel (20000 Hz)
inline constexpr double midMel = 858.9274034124963;  // mel (800 Hz)

/** The skew that puts 800 Hz at the middle of the range: ln 0.5 / ln ((midMel - minMel) / (maxMel - minMel)). */
inline constexpr float melSkew = 0.45577088f;

/** Proportion 0..1 to a frequency in Hz (20..20000). The range arguments are ignored. Any thread. */
float convertSpectrumFullRange_Mel (float rangeStart, float rangeEnd, float proportion);

/** Frequency in Hz to a proportion 0..1. The range arguments are ignored. Any thread. */
float convertSpectrumNormalized_Mel (float rangeStart, float rangeEnd, float frequency);

/** 1 from 0.5 up, else 0 (also for a value that is not a number). Any thread. */
float buttonSnap (float rangeStart, float rangeEnd, float value);

//==============================================================================
static const juce::StringArray audio_exts { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
static const juce::StringArray image_exts { ".jpg", ".jpeg", ".png" };

/** 20 to 20000 Hz on the mel scale, 800 Hz in the middle. */
static const juce::NormalisableRange<float> AudioSpectrumMel { 20.0f, 20000.0f,
                                                               convertSpectrumFullRange_Mel,
                                                               convertSpectrumNormalized_Mel };

/** 0 or 1: linear, snapped by buttonSnap. */
static const juce::NormalisableRange<float> buttonRange { 0.0f, 1.0f,
                                                          juce::NormalisableRange<float>::ValueRemapFunction(),
                                                          juce::NormalisableRange<float>::ValueRemapFunction(),
                                                          buttonSnap };

static const juce::String PLUGIN_FORMAT_INTERNAL { "Marrowlake" };

#include "core/MySharedData.h"
