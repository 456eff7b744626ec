#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class AudioProcessor;
}

/** How code below the editor tells the user something: a short text handed to whatever shows
    notices. Services, the engine and the framework post here and never draw; the editor's layer
    registers the display (a desktop notice today) when it is linked in, and tests register one that
    records.

    Threads: any thread but the audio thread (the text is copied and the display may allocate); code
    on the audio thread hands the text to the message thread first. */
enum class UserNoticeKind
{
    information, // something done or under way
    failure      // something asked for did not happen
};

struct UserNotice
{
    juce::String text;
    UserNoticeKind kind = UserNoticeKind::information;

    /** The plug-in instance the notice concerns, or nullptr for the whole process. Only compared,
        never followed: the instance may be gone by the time a display looks. */
    const juce::AudioProcessor* instance = nullptr;
};

class UserNoticeDisplay
{
public:
    virtual ~UserNoticeDisplay() = default;

    /** Shows a notice; may be called on any thread but the audio thread. */
    virtual void showUserNotice (const UserNotice& notice) = 0;
};

/** Hands the notice to the registered display; without one it is dropped. */
void postUserNotice (const juce::String& text, UserNoticeKind kind = UserNoticeKind::information,
                     const juce::AudioProcessor* instance = nullptr);

/** Registers the display (which must outlive every later post) and returns the previous one;
    nullptr drops notices. */
UserNoticeDisplay* setUserNoticeDisplay (UserNoticeDisplay* display);
