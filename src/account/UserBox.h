#pragma once

#include "ui/ColorShiftingComponent.h"

/** The card of a user known to the web service. For now it shows the user's name only, from a user
    tree, and remembers which user id it was last asked for.

    Threads: message thread only. */
class UserInfoBox : public ColorShiftingComponent
{
public:
    /** A card for a user id; the program's callers pass -1 and then call one of the setUser forms. */
    explicit UserInfoBox (int userId);

    /** Asks for the user with that id; a negative id does nothing. */
    void setUser (int userId);

    /** Fills the card from a user tree: the name is its "label_name", else its "name", else "-". */
    void setUser (juce::ValueTree userTree);

    void paint (juce::Graphics&) override;
    void resized() override;

    int getRequestedUserId() const noexcept { return requestedId; }
    juce::ValueTree getUser() const { return user; }
    juce::String getShownName() const { return nameLabel.getText(); }

private:
    juce::ValueTree user;
    juce::Label nameLabel { "userName" };
    int requestedId = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
