#pragma once

#include "account/LoginLayout.h"
#include "account/UserBox.h"
#include "ui/ColorShiftingComponent.h"

/** The "MY ACCOUNT" page. While nobody is signed in it shows the sign-in panel, centred (offline
    with one line under it saying so). While a user is signed in it shows the user's picture, a bar
    with the editable user name, the headline and website fields under it, and a "Logout" button.

    It asks the service once, when built for a signed-in user, for the user's details and merges the
    properties of the answer into the user data, whose headline and website its fields show; every
    edit of a field is stored, saved and sent, and a field left unchanged sends nothing.
    It follows the user data, so a sign-in through its panel or a sign-out through its button
    switches its view. It sends one change message after every sign-out through its button.

    Threads: message thread only. */
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::ChangeBroadcaster,
                          private juce::TextEditor::Listener,
                          private juce::ChangeListener,
                          private juce::ValueTree::Listener,
                          private juce::AsyncUpdater
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    /** Shows what fits the signed-in state now. */
    void refreshUI();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    LoginLayout& getLoginLayout() noexcept { return *loginLayout; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getWebsiteEditor() noexcept { return websiteEditor; }
    juce::TextButton& getLogoutButton() noexcept { return loginButton; }
    UserImageBox& getPicture() noexcept { return userImage; }
    API_Adaptor& getClient() noexcept { return api; }

    /** Where the bar with "Username" lies (signed in). */
    juce::Rectangle<int> nameBarArea() const;

    /** The user name as the page writes it while the name field is not being edited: whole when it
        fits the field, else cut with an ellipsis (the field itself would cut it silently). Empty
        while the field shows its own text (being edited, or nobody signed in). */
    juce::String nameAsWritten() const;

    /** Whether the page says that there is no web service. */
    bool showsOfflineNote() const noexcept { return offline; }

    static constexpr int minimumHeight = 200;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshUI(); }
    void readReplies();
    void showStoredDetails();
    juce::Colour barColour() const;
    juce::Rectangle<int> nameTextArea() const;
    juce::GlyphArrangement shortenedName() const;

    API_Adaptor api;
    juce::SharedResourcePointer<MySharedData> sharedData;
    UserImageBox userImage;
    juce::TextButton loginButton { "Login" };
    juce::ValueTree userData;
    std::unique_ptr<LoginLayout> loginLayout;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, websiteEditor { "userURL" };
    bool offline = false;
    bool shownSignedIn = false; // the view shown, brought in line with the user data by refreshUI

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
