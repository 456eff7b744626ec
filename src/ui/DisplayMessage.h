#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The notice seam: short texts for the user ("Mapped ...", " Waiting for Midi ") go through one
    process-wide sink, which the look and feel connects to its toast window. Until something is
    connected, notices are dropped. */

using DisplayMessageSink = std::function<void (const juce::String&)>;

/** Shows a notice through the current sink. Any thread but the audio thread (it copies the sink under a
    lock and the sink may allocate); code on the audio thread hands the text to the message thread first. */
void displayMessageWindow (const juce::String& text);

/** Replaces the sink and returns the previous one; an empty function drops notices. Any thread. */
DisplayMessageSink setDisplayMessageSink (DisplayMessageSink sink);
