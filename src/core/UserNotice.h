#pragma once

#include <juce_core/juce_core.h>

/** How code below the editor tells the user something: a short text handed to whatever shows
    notices. Services, the engine and the framework post here and never draw; the editor's layer
    registers the display (a desktop notice today) when it is linked in.

    Threads: any thread but the audio thread (the text is copied and the display may allocate); code
    on the audio thread hands the text to the message thread first. */
class UserNoticeDisplay
{
public:
    virtual ~UserNoticeDisplay() = default;

    /** Shows text to the user; may be called on any thread but the audio thread. */
    virtual void showUserNotice (const juce::String& text) = 0;
};

/** Hands text to the registered display; without one the text is dropped. */
void postUserNotice (const juce::String& text);

/** Registers the display (which must outlive every later post) and returns the previous one;
    nullptr drops notices. */
UserNoticeDisplay* setUserNoticeDisplay (UserNoticeDisplay* display);
