#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The notice seam: short texts for the user ("Mapped ...", " Waiting for Midi ") go through one
    process-wide sink. With no sink connected (the normal case; tests connect one) a notice opens a
    DisplayWindow: at once on the message thread, posted to it from any other thread, so a worker never
    waits for the message thread. Without a display the notice is dropped. The layers below the
    editor reach the same place through postUserNotice (core/UserNotice.h), which this file serves. */

using DisplayMessageSink = std::function<void (const juce::String&)>;

/** Shows a notice through the current sink, else as a DisplayWindow. Any thread but the audio thread
    (it copies the sink under a lock and allocates); code on the audio thread hands the text to the
    message thread first. */
void displayMessageWindow (const juce::String& text);

/** Replaces the sink and returns the previous one; an empty function drops notices. Any thread. */
DisplayMessageSink setDisplayMessageSink (DisplayMessageSink sink);
