/*
 * Draws the sign-in panel and runs its exchanges with the web service. A press or a Return in the
 * form, or a code brought by the browser, ends in a request on the panel's own client, and
 * pendingPath then marks the panel as busy. The reply comes back through changeListenerCallback,
 * or the timer gives up on it, and both ways meet in takeReply, which clears the busy state,
 * updates the shared user data or shows the failure, and broadcasts a change. The fields are plain
 * labels whose placeholders are ordinary text, so reading, clearing and laying them out must all
 * agree on the same wording.
 */
#include "account/LoginLayout.h"

#include "BinaryData.h"
#include "account/PartnerLoginManager.h"
#include "core/ServiceConfig.h"
#include "ui/Contrast.h"
#include "ui/DisplayMessage.h"
#include "ui/OpenEditorKeys.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleDrawing.h"

#include <algorithm>
#include <cmath>

//==============================================================================
LoginImageButton::LoginImageButton (const juce::String& buttonCaption)
    : juce::ImageButton (buttonCaption), caption (buttonCaption)
{
}

void LoginImageButton::setLogo (const void* data, int numBytes)
{
    // Decoded here rather than through the framework's image cache, whose timer would outlive a
    // bundle that the host unloads from another thread.
    const auto logo = juce::ImageFileFormat::loadFrom (data, (size_t) juce::jmax (0, numBytes));
    // Only the normal image is set, because paintButton draws everything itself and reads just
    // that one. The call also resizes the button to the logo, which the container's resized()
    // later overrides.
    setImages (true, true, true, logo, 0.6f, juce::Colours::transparentBlack, {}, 1.0f,
               juce::Colours::transparentBlack, {}, 1.0f, juce::Colours::transparentBlack, 0.0f);
}

juce::Colour LoginImageButton::bodyColour() const
{
    // The mere presence of "alwaysOn" counts, whatever its value; "square" in paintButton is read
    // for its value instead.
    const bool on = getToggleState() || getProperties().contains ("alwaysOn");
    auto colour = findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId, true);

    // The mouse state is asked of the button itself, not passed in, so that the colour is the same
    // for a caller outside painting.
    if (isOver() || isDown())
        colour = colour.brighter (0.2f);

    if (! isEnabled())
        colour = colour.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.66f);

    // The hue drifts with the position in the parent, so neighbours differ slightly: a button at
    // (20, 42) turns it by 62 / 15000, about 0.004, and one at (223, 42) by 265 / 15000, about
    // 0.018.
    colour = colour.withRotatedHue ((float) (getX() + getY()) / 15000.0f);
    // The cap comes last, so that brightening or a theme's opaque colour cannot make the body more
    // than 45% opaque; a disabled button, already at 33% or less, passes unchanged.
    return colour.withAlpha (juce::jmin (colour.getFloatAlpha(), 0.45f));
}

void LoginImageButton::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();

    // Below 10 pixels the body is left out; from there on the corner radius h / 3 - 2 is at least
    // 1.
    if (w >= 10 && h >= 10)
    {
        const auto colour = bodyColour();
        const auto half = (float) (w / 2);
        // The fade runs down to the larger of the height and half the width. On a button of 193 by
        // 40 it would end at y = 96, so the bottom edge still has somewhat more than half of the
        // colour's alpha.
        g.setGradientFill (juce::ColourGradient (colour, half, 0.0f, colour.withAlpha (0.0f), half,
                                                 (float) juce::jmax (h, w / 2), false));
        const juce::Rectangle<float> body (1.0f, 1.0f, (float) (w - 2), (float) (h - 2));

        if ((bool) getProperties().getWithDefault ("square", false))
            g.fillRect (body);
        else
            g.fillRoundedRectangle (body, (float) (h / 3 - 2));
    }

    // The caption ends where the logo begins, squeezed a little rather than cut.
    const juce::Rectangle<int> logoArea (w - h - 4, 6, juce::jmax (0, h - 2), juce::jmax (0, h - 12));
    const auto logo = getNormalImage();
    auto logoRight = logoArea.getRight();

    // The validity check also keeps the divisions below from meeting a zero-sized image.
    if (logo.isValid() && ! logoArea.isEmpty())
    {
        // This repeats the fit that drawImageWithin makes below (centred, never enlarged), to know
        // where the logo's left edge will be. A button of 193 by 40 has a logo area of 38 by 28 at
        // x = 149; a logo of 56 by 56 is halved to 28 and begins at 168 - 14 = 154. Change the
        // placement there and this must follow.
        const auto scale = juce::jmin (1.0f, (float) logoArea.getWidth() / (float) logo.getWidth(),
                                       (float) logoArea.getHeight() / (float) logo.getHeight());
        const auto drawnWidth = juce::roundToInt ((float) logo.getWidth() * scale);
        logoRight = logoArea.getCentreX() - drawnWidth / 2;
    }

    // A tenth of the width, held between 4 and 20 pixels: 19 for a width of 193.
    const int captionLeft = juce::jmin (20, juce::jmax (4, w / 10));
    // The caption lies on the body's gradient, from its colour over the face to the bare face; a
    // disabled button's recedes, but stays legible.
    const auto [dark, light] = StyleRules::faceRange (*this);
    g.setColour (Contrast::textOn (findColour (StyleSheet::textColorId, true).withMultipliedAlpha (0.66f),
                                   { dark, light, dark.overlaidWith (bodyColour()), light.overlaidWith (bodyColour()) },
                                   isEnabled() ? Contrast::forText : Contrast::forDisabled));
    g.setFont (themeFont (14.0f));
    g.drawFittedText (caption, captionLeft, 5, juce::jmax (0, logoRight - 4 - captionLeft), juce::jmax (0, h - 10),
                      juce::Justification::centredLeft, 1, 0.7f);

    if (logo.isValid())
    {
        // Images are drawn with the context's current opacity, so without this the logo would take
        // on the alpha of the caption's colour.
        g.setOpacity (isEnabled() ? 1.0f : 0.4f);
        g.drawImageWithin (logo, logoArea.getX(), logoArea.getY(), logoArea.getWidth(), logoArea.getHeight(),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
}

//==============================================================================
LoginLayout::PartnerContainer::PartnerContainer()
{
    googleButton.setLogo (BinaryData::gmail_logo_jpg, BinaryData::gmail_logo_jpgSize);
    quillhubButton.setLogo (BinaryData::quillhub_logo_png, BinaryData::quillhub_logo_pngSize);
    ownAccountButton.setLogo (BinaryData::Marrowlake_Logo_png, BinaryData::Marrowlake_Logo_pngSize);

    quillhubButton.setEnabled (false);
    // Kept apart from the button's enabled state, which also turns false whenever the whole
    // chooser is disabled.
    googleAvailable = ServiceConfig::googleClientId().isNotEmpty();
    googleButton.setEnabled (googleAvailable);

    for (auto* b : { &ownAccountButton, &googleButton, &quillhubButton })
        addAndMakeVisible (*b);
}

void LoginLayout::PartnerContainer::resized()
{
    // The 60 pixels are two margins of 20 and two gaps of 10. A width of 640 gives buttons of 193
    // at x = 20, 223 and 426; the pixel lost in the division stays at the right.
    const int a = (getWidth() - 60) / 3;
    ownAccountButton.setBounds (20, 42, a, 40);
    googleButton.setBounds (30 + a, 42, a, 40);
    quillhubButton.setBounds (40 + 2 * a, 42, a, 40);
}

void LoginLayout::PartnerContainer::paint (juce::Graphics& g)
{
    const int w = getWidth();
    // The heading and the rule hang from the buttons' top edge, so moving the buttons in resized()
    // moves them too.
    const int y = ownAccountButton.getY();
    const auto text = findColour (StyleSheet::textColorId, true);
    const auto [dark, light] = StyleRules::faceRange (*this);

    g.setColour (Contrast::textOn (text.withMultipliedAlpha (0.5f), { dark, light }));
    g.setFont (themeFont (15.0f));
    g.drawText ("Login", 20, y - 25, w - 40, 15, juce::Justification::centred, true);

    g.setColour (findColour (StyleSheet::edgeColorId, true).withMultipliedAlpha (0.4f));
    g.drawLine (20.0f, (float) (y - 8), (float) (w - 20), (float) (y - 8), 1.0f);

    // A way of signing in that is not there says why under its button.
    g.setColour (Contrast::textOn (text.withMultipliedAlpha (0.3f), { dark, light }));
    g.setFont (themeFont (12.0f, juce::Font::italic));

    // isEnabled() is false as well while setBusy has the chooser disabled. The test of
    // googleAvailable keeps "not set up" from appearing under a working Google button during an
    // exchange.
    for (auto [button, note] : { std::pair<juce::Button*, const char*> { &quillhubButton, "coming soon" },
                                 std::pair<juce::Button*, const char*> { &googleButton, "not set up" } })
        if (! button->isEnabled() && (button != &googleButton || ! googleAvailable))
            g.drawFittedText (note, button->getBounds().withY (button->getBottom()).withHeight (16),
                              juce::Justification::centred, 1);
}

void LoginLayout::PartnerContainer::paintOverChildren (juce::Graphics& g)
{
    if (! loading)
        return;

    g.fillAll (findColour (StyleSheet::shadeColorId, true).withMultipliedAlpha (0.6f));
    g.setColour (findColour (StyleSheet::textColorId, true));
    g.setFont (themeFont (18.0f, juce::Font::bold));
    g.drawFittedText ("Logging into Quillhub...", getLocalBounds(), juce::Justification::centred, 2);
}

//==============================================================================
LoginLayout::LoginFormContainer::LoginFormContainer()
{
    for (auto* label : { &emailLabel, &userLabel, &passwordLabel, &confirmLabel })
    {
        // A single click opens the editor, and losing the focus keeps what was typed instead of
        // discarding it.
        label->setEditable (true, true, false);
        label->addKeyListener (&openEditorKeys());
        label->setMinimumHorizontalScale (0.85f); // a long address ends in an ellipsis, not in a smaller font
        addAndMakeVisible (*label);
    }

    // The mode itself is read from signUpTab alone, which starts off; this makes the two tabs
    // agree from the start.
    loginTab.setToggleState (true, juce::dontSendNotification);
    backButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);

    for (auto* button : { &signUpTab, &loginTab, &submitButton, &backButton })
        addAndMakeVisible (*button);

    lookAndFeelChanged();
}

// Doubles as the mode switch: buttonClicked calls it directly after setting the tabs, since an
// unchanged size would not trigger a layout.
void LoginLayout::LoginFormContainer::resized()
{
    const int w = getWidth();
    // The fields take at most 320 pixels, centred. For a width of 640, b = 320, c = 160 and e =
    // 160: in sign-up mode the left field spans 160 to 315 and the right one 325 to 480.
    const int b = juce::jmin (w, 380) - 60;
    const int c = (w - b) / 2;
    const int e = b / 2;

    backButton.setBounds (10, 10, 60, 25);
    signUpTab.setBounds (c, 35, e, 25);
    loginTab.setBounds (c + e, 35, e, 25);
    submitButton.setBounds (c, 150, b, 25);

    // The user field's placeholder follows the mode; what was typed there goes with the switch.
    if (isSignUp())
    {
        emailLabel.setVisible (true);
        emailLabel.setBounds (c, 70, e - 5, 25);
        // This wording, and the one for the login mode below, must equal what placeholderOf
        // returns, or typedText would take the placeholder for a typed name.
        userLabel.setText ("username", juce::dontSendNotification);
        userLabel.setBounds (emailLabel.getRight() + 10, 70, e - 5, 25);
        passwordLabel.setBounds (c, 105, e - 5, 25);
        confirmLabel.setVisible (true);
        confirmLabel.setBounds (passwordLabel.getRight() + 10, 105, e - 5, 25);
        submitButton.setButtonText ("Register");
    }
    else
    {
        emailLabel.setVisible (false);
        userLabel.setText ("username or email", juce::dontSendNotification);
        userLabel.setBounds (c, 70, b, 25);
        passwordLabel.setBounds (c, 105, b, 25);
        confirmLabel.setVisible (false);
        submitButton.setButtonText ("Login");
    }
}

void LoginLayout::LoginFormContainer::paintOverChildren (juce::Graphics& g)
{
    // Painting only hides the fields; it is setBusy's disabling of the form that stops input.
    if (busyText.isEmpty())
        return;

    g.fillAll (findColour (StyleSheet::shadeColorId, true).withMultipliedAlpha (0.6f));

    // On a plate of its own, so that it never reads as one more field.
    const auto font = themeFont (18.0f, juce::Font::bold);
    const auto plate = getLocalBounds().withSizeKeepingCentre (juce::jmin (getWidth() - 20, font.getStringWidth (busyText) + 40), 40);
    g.setColour (findColour (StyleSheet::panelColorId, true));
    g.fillRoundedRectangle (plate.toFloat(), 6.0f);
    g.setColour (findColour (StyleSheet::textColorId, true));
    g.setFont (font);
    g.drawFittedText (busyText, plate, juce::Justification::centred, 2);
}

void LoginLayout::LoginFormContainer::lookAndFeelChanged()
{
    // The fields are dark in every theme: their text is brought to a brightness that reads there.
    const auto field = findColour (StyleSheet::shadeColorId, true);
    // The field colour may be translucent, so the contrast is worked out against what it yields
    // over the opaque background.
    const auto under = findColour (StyleSheet::backgroundColorId, true).withAlpha (1.0f).overlaidWith (field);
    const auto ink = Contrast::readableOn (findColour (StyleSheet::textColorId, true), { under });

    for (auto* label : { &emailLabel, &userLabel, &passwordLabel, &confirmLabel })
    {
        label->setColour (juce::Label::backgroundColourId, field);
        label->setColour (juce::Label::textColourId, ink);
        label->setColour (juce::Label::textWhenEditingColourId, ink);
    }
}

void LoginLayout::LoginFormContainer::parentHierarchyChanged()
{
    // The colours are looked up through the parents, so the ones found in the constructor, before
    // the form had any, may be out of date.
    lookAndFeelChanged();
}

//==============================================================================
namespace
{
// Labels are told apart by address; one that is none of the first three is taken for the user
// field, whose placeholder depends on the mode.
const char* placeholderOf (const LoginLayout::LoginFormContainer& form, const juce::Label* label)
{
    if (label == &form.emailLabel)    return "email";
    if (label == &form.passwordLabel) return "password";
    if (label == &form.confirmLabel)  return "password (confirm)";
    return form.isSignUp() ? "username" : "username or email";
}
} // namespace

LoginLayout::LoginLayout()
{
    // It keeps the keyboard while the form cannot (see setBusy, returnPressedIn).
    setWantsKeyboardFocus (true);

    addAndMakeVisible (chooser);
    addAndMakeVisible (form);

    for (auto* b : { &chooser.googleButton, &chooser.quillhubButton, &chooser.ownAccountButton })
        b->addListener (this);

    for (auto* b : { &form.signUpTab, &form.loginTab, &form.submitButton, &form.backButton })
        b->addListener (this);

    // Being a label listener also brings editorShown, through which each editor gets its keys and
    // its masking.
    for (auto* l : { &form.emailLabel, &form.userLabel, &form.passwordLabel, &form.confirmLabel })
        l->addListener (this);

    makeClient();
    applyViewState (false);
}

LoginLayout::~LoginLayout()
{
    // The members still exist while this body runs, so every source that could call back is cut
    // off here before they go.
    stopTimer();

    // The manager may have gone first at shutdown: it is asked for afresh, never created.
    if (auto* manager = PartnerLoginManager::getInstanceWithoutCreating())
    {
        manager->removeChangeListener (this);
        manager->endAttempt (googleState);
    }

    // The client is a member and is destroyed after this body, so it can still be reached here.
    client->removeChangeListener (this);
}

// Used for the first client and to abandon a request that took too long. The new client is built
// before the old one is destroyed, and changeListenerCallback compares the source with the current
// one, so the old client's answer is not taken for a reply.
void LoginLayout::makeClient()
{
    if (client != nullptr)
        client->removeChangeListener (this);

    // A client that is replaced breaks off its request on the way out.
    client = std::make_unique<API_Adaptor>();
    client->addChangeListener (this);
}

void LoginLayout::applyViewState (bool animate)
{
    const auto local = getLocalBounds();
    const int w = getWidth();
    // The views lie side by side, the chooser on the left. At a width of 640 the chooser view puts
    // them at x = 0 and 640, the form view at -640 and 0.
    const auto chooserTarget = currentView == 0 ? local : local.translated (-w, 0);
    const auto formTarget = currentView == 1 ? local : local.translated (w, 0);
    const float chooserAlpha = currentView == 0 ? 1.0f : 0.0f;
    const float formAlpha = currentView == 1 ? 1.0f : 0.0f;

    if (! animate)
    {
        // A slide still running would go on moving the views after the bounds set here; false
        // stops it where it is, without a jump to its end.
        auto& animator = juce::Desktop::getInstance().getAnimator();
        animator.cancelAnimation (&chooser, false);
        animator.cancelAnimation (&form, false);
        chooser.setBounds (chooserTarget);
        form.setBounds (formTarget);
        chooser.setAlpha (chooserAlpha);
        form.setAlpha (formAlpha);
        chooser.setVisible (currentView == 0);
        form.setVisible (currentView == 1);
        return;
    }

    // Both must be visible to be seen sliding. The one that leaves stays visible at alpha 0
    // outside the panel until the next call without animation hides it.
    chooser.setVisible (true);
    form.setVisible (true);
    auto& animator = juce::Desktop::getInstance().getAnimator();
    animator.animateComponent (&chooser, chooserTarget, chooserAlpha, 400, false, 1.0, 0.5);
    animator.animateComponent (&form, formTarget, formAlpha, 400, false, 1.0, 0.5);
}

void LoginLayout::showView (int view)
{
    currentView = juce::jlimit (0, 1, view);
    applyViewState (false);
}

void LoginLayout::resized()
{
    // A resize in the middle of a slide ends it at once, as its targets were computed for the old
    // size.
    applyViewState (false);
}

void LoginLayout::visibilityChanged()
{
    resetLoadingState();

    // Fields are cleared only while nobody is signed in; a successful sign-in has already cleared
    // them in takeReply.
    if (! sharedData->is_Logged_In())
        resetFields();

    resized();
}

void LoginLayout::resetLoadingState()
{
    chooser.loading = false;
    chooser.repaint();
}

void LoginLayout::resetFields()
{
    // No notification is sent by these resets, so labelTextChanged does not run for text the panel
    // sets itself.
    form.emailLabel.setText ("email", juce::dontSendNotification);
    form.userLabel.setText (placeholderOf (form, &form.userLabel), juce::dontSendNotification);
    resetPasswordFields();
}

// Separate from resetFields so that a failed submission loses the passwords but keeps the email
// and user name for another try.
void LoginLayout::resetPasswordFields()
{
    form.passwordLabel.setText ("password", juce::dontSendNotification);
    form.confirmLabel.setText ("password (confirm)", juce::dontSendNotification);
}

juce::String LoginLayout::typedText (const juce::Label& label, const juce::String& placeholder)
{
    // The comparison is exact, so the caller must pass the placeholder the field shows in the
    // current mode.
    const auto text = label.getText();
    return text == placeholder ? juce::String() : text;
}

bool LoginLayout::isAccountReply (const juce::ValueTree& reply)
{
    // An error message outweighs any id beside it. The invalid tree that timerCallback hands in
    // ends here too.
    if (! reply.isValid() || reply.hasProperty ("error_message"))
        return false;

    // A "hub_id" of blanks alone counts as absent, and the decision falls to "id".
    if (reply["hub_id"].toString().trim().isNotEmpty())
        return true;

    const auto id = reply["id"];

    // Compared as 64 bits, so a large id is refused rather than wrapped: 2147483647 passes, while
    // 0, -5 and 3000000000 do not.
    if (id.isInt() || id.isInt64())
        return (juce::int64) id >= 1 && (juce::int64) id <= std::numeric_limits<int>::max();

    if (id.isDouble())
    {
        // A whole number may also arrive as a double: 42.0 passes and 42.5 does not. A NaN fails
        // the first comparison.
        const auto value = (double) id;
        return value >= 1.0 && value <= (double) std::numeric_limits<int>::max() && std::floor (value) == value;
    }

    // Other kinds of value are refused, including a number sent as text such as "42".
    return false;
}

void LoginLayout::setBusy (const juce::String& text)
{
    // This sets only the appearance and the input state; isBusy() goes by pendingPath, so callers
    // must change both together.
    form.busyText = text;

    // A disabled form drops the keyboard, and a floating panel whose focus is gone pops out: the
    // panel holds it meanwhile.
    if (text.isNotEmpty() && form.hasKeyboardFocus (true))
        grabKeyboardFocus();

    // Must come after the focus has been moved, since disabling the form first would already have
    // dropped it.
    form.setEnabled (text.isEmpty());
    chooser.setEnabled (text.isEmpty());
    form.repaint();
}

//==============================================================================
void LoginLayout::buttonClicked (juce::Button* button)
{
    if (button == &chooser.ownAccountButton)
    {
        currentView = 1;
        applyViewState (true);
    }
    else if (button == &form.backButton)
    {
        // Leaving the form is refused during an exchange, whose result belongs to the view that is
        // showing.
        if (isBusy())
            return;

        currentView = 0;
        applyViewState (true);
    }
    else if (button == &chooser.googleButton)
    {
        startGoogleSignIn();
    }
    else if (button == &form.signUpTab || button == &form.loginTab)
    {
        // The tabs are switched by hand as a pair, and only then is the form laid out, because its
        // layout reads the mode.
        const bool signUp = button == &form.signUpTab;
        form.signUpTab.setToggleState (signUp, juce::dontSendNotification);
        form.loginTab.setToggleState (! signUp, juce::dontSendNotification);
        form.resized();
    }
    else if (button == &form.submitButton)
    {
        submitForm();
    }
}

void LoginLayout::submitForm()
{
    if (isBusy())
        return;

    // The mode and the texts are read before the password fields are reset below; afterwards they
    // would read as empty.
    const bool signUp = form.isSignUp();
    const auto email = typedText (form.emailLabel, "email");
    const auto user = typedText (form.userLabel, placeholderOf (form, &form.userLabel));
    const auto password = typedText (form.passwordLabel, "password");
    const auto confirmation = typedText (form.confirmLabel, "password (confirm)");

    // The password never stays on screen, whatever becomes of the submission.
    resetPasswordFields();

    if (! client->checkOnlineForUser())
        return;

    // Two empty passwords match, so they get past this check and are caught by the next one.
    if (signUp && confirmation != password)
    {
        displayMessageWindow (mismatchNotice);
        return;
    }

    // The email counts only when signing up; in login mode its field is hidden.
    if (user.isEmpty() || password.isEmpty() || (signUp && email.isEmpty()))
    {
        displayMessageWindow (failedNotice);
        sendChangeMessage();
        return;
    }

    if (signUp)
    {
        client->customerRegistration (email, user, password, false);
        pendingPath = API_Adaptor::registrationPath;
        // A registration is merged into the shared data without a logout first, unlike the two
        // ways of logging in.
        pendingReplacesAccount = false;
        setBusy ("Registering...");
    }
    else
    {
        client->customer_Login (user, password, false);
        pendingPath = API_Adaptor::loginPath;
        pendingReplacesAccount = true;
        setBusy ("Logging in...");
    }

    // From here either the reply or the timer ends the exchange, and takeReply stops the timer in
    // both cases.
    startTimer (replyPatienceMs);
}

void LoginLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    resetLoadingState();

    if (source == client.get())
    {
        // With no exchange running, the client's messages concern nothing the panel waits for.
        if (pendingPath.isEmpty())
            return;

        for (const auto& response : client->getResponsesForReading())
        {
            if (client->isReplyTo (response, pendingPath))
            {
                // Its address holds the password: it leaves the cache at once.
                client->removeResponse (response);
                takeReply (response.tree);
                // One reply settles the exchange. takeReply has emptied pendingPath, so the loop
                // must not go on comparing with it.
                return;
            }
        }

        // None of the responses was the awaited one: the panel stays busy until another message or
        // the timer.
        return;
    }

    // The manager serves the whole process, so its message may be about another panel's attempt;
    // asking with googleState yields the outcome of this one.
    if (loginManager != nullptr && source == loginManager && googleState.isNotEmpty() && ! isBusy())
    {
        switch (loginManager->getOutcome (googleState))
        {
            case PartnerLoginManager::Outcome::codeArrived: exchangeGoogleCode(); break;
            case PartnerLoginManager::Outcome::failed:
            case PartnerLoginManager::Outcome::none:
                // The attempt is ended while its state is still known. Emptying the state then
                // lets startGoogleSignIn accept a new click.
                loginManager->endAttempt (googleState);
                googleState = {};
                displayMessageWindow (failedNotice);
                closeHiddenWindow();
                break;
            case PartnerLoginManager::Outcome::waiting: break;
        }
    }
}

void LoginLayout::takeReply (const juce::ValueTree& reply)
{
    stopTimer();
    // What the exchange was is noted before pendingPath is cleared, since the steps below still
    // need it.
    const bool google = pendingPath == API_Adaptor::googleLoginPath;
    const bool replaces = pendingReplacesAccount;
    pendingPath = {};
    setBusy ({});

    if (isAccountReply (reply))
    {
        // The logout has to precede the merge; afterwards it would act on the account just stored.
        if (replaces)
            sharedData->logout();

        sharedData->update_ML_UserData (reply);
        resetFields();
    }
    else
    {
        displayMessageWindow (failedNotice);
    }

    // Sent for success and failure alike. Change messages are delivered later, so listeners run
    // after this method has finished and find the panel no longer busy.
    sendChangeMessage();

    if (google)
        closeHiddenWindow();
}

void LoginLayout::timerCallback()
{
    // Timers repeat until stopped, and this one is meant to fire once per exchange.
    stopTimer();

    if (! isBusy())
        return;

    // Replacing the client before reporting the failure makes sure that a late answer cannot sign
    // the user in after the notice.
    makeClient();
    takeReply ({});
}

void LoginLayout::labelTextChanged (juce::Label* label)
{
    // An emptied field gets its placeholder back, which typedText reads as empty again. Without a
    // notification the change does not call this method anew.
    if (label->getText().isEmpty())
        label->setText (placeholderOf (form, label), juce::dontSendNotification);
}

void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    // A label makes a new editor each time it is edited, so the listener has to be added each
    // time.
    editor.addKeyListener (&fieldKeys);

    if (label == &form.passwordLabel || label == &form.confirmLabel)
    {
        editor.setPasswordCharacter ('*');

        // The placeholder is not a password to edit.
        if (label->getText() == placeholderOf (form, label))
            editor.setText ({}, false);
    }
}

bool LoginLayout::FieldKeys::keyPressed (const juce::KeyPress& key, juce::Component* editor)
{
    // Return with a modifier such as Shift does not match and goes on to the editor.
    if (key != juce::KeyPress::returnKey || editor == nullptr)
        return false;

    if (auto* field = dynamic_cast<juce::Label*> (editor->getParentComponent()))
    {
        // The field's editor is deleted during this call, so the editor pointer must not be used
        // after it.
        owner.returnPressedIn (*field);
        return true;
    }

    return false;
}

void LoginLayout::returnPressedIn (juce::Label& field)
{
    juce::Label* const order[] = { &form.emailLabel, &form.userLabel, &form.passwordLabel, &form.confirmLabel };
    juce::Label* next = nullptr;

    // The search starts at the field itself and skips hidden ones. In login mode Return goes from
    // user to password and then, as the confirmation is hidden, finds no next field; in sign-up
    // mode it visits all four.
    for (auto* it = std::find (std::begin (order), std::end (order), &field); it != std::end (order) && next == nullptr; ++it)
        if (*it != &field && (*it)->isVisible())
            next = *it;

    // The field keeps what was typed; the next one takes the keyboard before anything could see the
    // form without it.
    field.hideEditor (false);

    if (next != nullptr)
    {
        next->showEditor();
        return;
    }

    // The field's text was stored by hideEditor above, so submitForm reads what was typed. The
    // panel holds the focus even if the submission is turned down at once.
    grabKeyboardFocus();
    submitForm();
}

//==============================================================================
void LoginLayout::startGoogleSignIn()
{
    // A non-empty googleState means that an attempt is already under way. The online check stands
    // last, so it is not made for a click that is refused anyway.
    if (isBusy() || ! chooser.googleAvailable || googleState.isNotEmpty() || ! client->checkOnlineForUser())
        return;

    loginManager = PartnerLoginManager::getInstance();
    loginManager->addChangeListener (this); // once: a listener is never added twice

    googleState = loginManager->loginWithGoogle();

    // An empty state means the attempt never began: the window is left visible and a later click
    // may try again.
    if (googleState.isEmpty())
    {
        displayMessageWindow (failedNotice);
        return;
    }

    // The sign-in goes on in the browser: the window stops standing in the way, for good.
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
    {
        window->placeOnDesktop();
        window->setVisible (false);
    }
}

// Does nothing when the panel sits in no such window or the window is still visible, so it can be
// called after any Google outcome.
void LoginLayout::closeHiddenWindow()
{
    // The window hidden at the Google click never comes back: once the attempt is over its content
    // hides itself, on which the window deletes itself (from a later message).
    if (auto* window = findParentComponentOfClass<SettingsWindow>(); window != nullptr && ! window->isVisible())
        if (auto* content = window->getContent())
            content->setVisible (false);
}

void LoginLayout::exchangeGoogleCode()
{
    // The code and the redirect address are fetched before the attempt is ended; the exchange
    // needs both.
    const auto code = loginManager->takeCode (googleState);
    const auto redirect = loginManager->getRedirectUri();
    loginManager->endAttempt (googleState);
    googleState = {};

    if (code.isEmpty() || ! client->isOnline())
    {
        displayMessageWindow (failedNotice);
        closeHiddenWindow();
        return;
    }

    // From here the exchange runs like a login from the form, with the same time limit and the
    // same way through takeReply.
    client->loginWithGoogle (code, redirect, false);
    pendingPath = API_Adaptor::googleLoginPath;
    pendingReplacesAccount = true;
    setBusy ("Logging in...");
    startTimer (replyPatienceMs);
}
