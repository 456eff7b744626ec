#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class PartnerLoginManager;

/** A large sign-in choice: a translucent themed body, a caption on the left and the partner's logo
    on the right.

    Threads: message thread only. */
class LoginImageButton : public juce::ImageButton
{
public:
    explicit LoginImageButton (const juce::String& caption);

    /** Sets the logo from embedded picture data (an empty or undecodable one leaves none). */
    void setLogo (const void* data, int numBytes);

    const juce::String& getCaption() const noexcept { return caption; }

    /** The body's colour as painted for the button's current state. */
    juce::Colour bodyColour() const;

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

private:
    juce::String caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginImageButton)
};

/** The panel through which a signed-out user signs in or signs up: a chooser with one button per
    way of signing in (own account, Google, Quillhub) and a form for the own account with a
    Sign Up / Login switch. The two views slide past each other.

    Every exchange with the web service is queued on the panel's own client: the editor never
    waits. While one runs the form is covered with what is going on and takes no input; the reply is
    read on the client's change message, and after replyPatienceMs without one the request is broken
    off and the sign-in counts as failed. A reply is merged into the shared user data only when it
    names an account; the panel then broadcasts a change, as it does after every submission.

    Google goes through the browser: the click hides the window the panel sits in (for good: the
    window deletes itself) and hands the attempt to the process's PartnerLoginManager, whose code
    the panel exchanges when it arrives. A panel acts only on its own attempt, and its destruction
    ends it.

    Threads: message thread only. */
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    private juce::ChangeListener,
                    private juce::Button::Listener,
                    private juce::Label::Listener,
                    private juce::Timer
{
public:
    /** The chooser. */
    class PartnerContainer : public juce::Component
    {
    public:
        PartnerContainer();

        void resized() override;
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;

        LoginImageButton googleButton { "Google" };
        LoginImageButton quillhubButton { "Quillhub" };
        LoginImageButton ownAccountButton { "Marrowlake" };

        /** The Quillhub waiting state (nothing sets it while that button stays disabled). */
        bool loading = false;

        /** Whether signing in with Google is set up for this product (decided at construction). */
        bool googleAvailable = false;
    };

    /** The own account's form. */
    class LoginFormContainer : public juce::Component
    {
    public:
        LoginFormContainer();

        void resized() override;
        void paintOverChildren (juce::Graphics&) override;
        void lookAndFeelChanged() override;
        void parentHierarchyChanged() override;

        bool isSignUp() const { return signUpTab.getToggleState(); }

        juce::Label emailLabel { {}, "email" };
        juce::Label userLabel { {}, "username or email" };
        juce::Label passwordLabel { "password", "password" };
        juce::Label confirmLabel { "password confirm", "password (confirm)" };

        juce::TextButton signUpTab { "Sign Up" };
        juce::TextButton loginTab { "Login" };
        juce::TextButton submitButton { "Login" };
        juce::TextButton backButton { "< Back" };

        /** What covers the form while an exchange runs; empty when none does. */
        juce::String busyText;
    };

    LoginLayout();
    ~LoginLayout() override;

    /** Moves the two views to match the current view, sliding them when animate is true. */
    void applyViewState (bool animate);

    /** 0: the chooser, 1: the form. */
    int getCurrentView() const noexcept { return currentView; }

    /** Shows a view at once, without sliding. */
    void showView (int view);

    void resized() override;
    void visibilityChanged() override;
    void resetLoadingState();

    /** True while an exchange with the web service runs. */
    bool isBusy() const noexcept { return pendingPath.isNotEmpty(); }

    PartnerContainer& getChooser() noexcept { return chooser; }
    LoginFormContainer& getForm() noexcept { return form; }
    API_Adaptor& getClient() noexcept { return *client; }

    /** Whether a reply names an account: an "id" that is a whole number of at least 1, or a
        non-empty "hub_id", and no "error_message". */
    static bool isAccountReply (const juce::ValueTree& reply);

    /** How long an exchange may take before it is broken off. */
    static constexpr int replyPatienceMs = 20000;

    static constexpr const char* failedNotice = "Login Failed";
    static constexpr const char* mismatchNotice = "Passwords do not match";

private:
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void submitForm();

    /** Return in a field: on to the next field shown, or from the last one, sign in (or up). The
        keyboard focus stays in the panel throughout: a floating panel whose focus is gone pops out. */
    void returnPressedIn (juce::Label& field);

    void startGoogleSignIn();
    void exchangeGoogleCode();
    void takeReply (const juce::ValueTree& reply);
    void setBusy (const juce::String& text);
    void resetFields();
    void resetPasswordFields();
    void makeClient();
    void closeHiddenWindow();

    /** A field's text, or empty while it shows its placeholder. */
    static juce::String typedText (const juce::Label& label, const juce::String& placeholder);

    /** Hears Return in a field's editor before the field itself does (which would drop the focus). */
    struct FieldKeys final : juce::KeyListener
    {
        explicit FieldKeys (LoginLayout& o) : owner (o) {}
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        LoginLayout& owner;
    };

    juce::SharedResourcePointer<MySharedData> sharedData;
    FieldKeys fieldKeys { *this };
    PartnerContainer chooser;
    LoginFormContainer form;
    std::unique_ptr<API_Adaptor> client;
    PartnerLoginManager* loginManager = nullptr;
    juce::String googleState; // the attempt of this panel's, while it runs
    int currentView = 0;

    // The endpoint whose reply the panel waits for, and whether that reply replaces the account.
    juce::String pendingPath;
    bool pendingReplacesAccount = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
