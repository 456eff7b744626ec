#pragma once

#include "account/LoginLayout.h"
#include "ui/ColorShiftingComponent.h"

/** The "MY ACCOUNT" page: while nobody is signed in, the sign-in panel, centred; while a user is
    signed in, the user's name and a "Logout" button. Offline it says so in one line under the
    panel. It passes every change of the sign-in panel on, so that its window lays it out anew.

    Threads: message thread only. */
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::ChangeBroadcaster,
                          private juce::ChangeListener
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    /** Shows what fits the signed-in state now. */
    void refreshUI();

    void paint (juce::Graphics&) override;
    void resized() override;

    LoginLayout& getLoginLayout() noexcept { return *loginLayout; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::TextButton& getLogoutButton() noexcept { return logoutButton; }

    /** Whether the page says that there is no web service. */
    bool showsOfflineNote() const noexcept { return offline; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<LoginLayout> loginLayout;
    juce::Label usernameCaption { {}, "Username" };
    juce::Label nameLabel;
    juce::TextButton logoutButton { "Logout" };
    bool offline = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
