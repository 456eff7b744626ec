/*
 * Switches the account page between a sign-in panel and the signed-in user's editable details. A
 * change in the user data asks for a refreshUI later on, a message from the panel runs it at once,
 * and a message from the web client leads to readReplies, which merges the details received into
 * the user data. refreshUI notes the signed-in state in shownSignedIn, and layout and painting go
 * by that note, so they match the fields it filled. Edits leave the page when a field loses the
 * focus. A name too wide for its field is painted over it in shortened form.
 */
#include "account/UserProfileLayout.h"

#include "core/ServiceConfig.h"
#include "ui/Contrast.h"

UserProfileLayout::UserProfileLayout() : loginLayout (std::make_unique<LoginLayout>())
{
    // Read once: the offline line goes by this value for as long as the page lives.
    offline = ServiceConfig::serviceAddress().isEmpty();

    loginLayout->addChangeListener (this);
    addAndMakeVisible (*loginLayout);

    userData = sharedData->getUserData();
    userData.addListener (this);

    loginButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (loginButton);
    loginButton.onClick = [this]
    {
        if (! sharedData->is_Logged_In())
            return;

        sharedData->logout();
        // Delivered asynchronously, so the page has already switched its view when listeners hear
        // of the sign-out.
        sendChangeMessage();
        refreshUI();
    };

    addAndMakeVisible (userImage);
    userImage.readProfileImage();

    const auto hint = findColour (StyleSheet::textColorId).withMultipliedAlpha (0.5f);
    const std::pair<juce::TextEditor*, const char*> editors[] = { { &nameEditor, "Your Name" },
                                                                  { &headlineEditor, "Your headline!" },
                                                                  { &websiteEditor, "Your Website!" } };

    for (auto [editor, text] : editors)
    {
        addAndMakeVisible (*editor);
        editor->setTextToShowWhenEmpty (text, hint);
        editor->addListener (this);
    }

    showStoredDetails();

    setRepaintsOnMouseActivity (true);

    // Listening starts before the request below, so that the reply's message finds this page.
    api.addChangeListener (this);

    if (sharedData->is_Logged_In())
        api.getUserInfo (sharedData->getUserId(), false);

    // On a page that has no size yet, this also gives it the minimum height, by way of resized.
    refreshUI();
}

UserProfileLayout::~UserProfileLayout()
{
    // Drops a refresh still waiting from a user data change, which would otherwise run on a page
    // being taken apart.
    cancelPendingUpdate();
    api.removeChangeListener (this);
    loginLayout->removeChangeListener (this);
    loginLayout.reset();
    userData.removeListener (this);

    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
        editor->removeListener (this);
}

void UserProfileLayout::showStoredDetails()
{
    // What the service holds, as the last reply or edit left it in the user data; a field being
    // typed in keeps what is typed.
    const std::pair<juce::TextEditor*, juce::String> shown[] = { { &headlineEditor, AccountDetails::shownHeadline (userData) },
                                                                 { &websiteEditor, AccountDetails::shownWebsite (userData) } };

    // Filling a field stores nothing: false keeps setText silent, and storing waits for the focus
    // to leave a field.
    for (const auto& [editor, text] : shown)
        if (! editor->hasKeyboardFocus (true) && editor->getText() != text)
            editor->setText (text, false);
}

void UserProfileLayout::refreshUI()
{
    // Set before anything else, since resized below picks the children to show by it.
    shownSignedIn = sharedData->is_Logged_In();

    if (shownSignedIn)
    {
        nameEditor.setEnabled (true);

        // Any property change in the user data can bring a refresh in the middle of an edit; what
        // is being typed then stays.
        if (! nameEditor.hasKeyboardFocus (true))
        {
            nameEditor.setText (sharedData->getUserName(), false);
            // Brings the beginning of a long name into view.
            nameEditor.setCaretPosition (0);
        }

        showStoredDetails();
        userImage.setUserToDisplay (sharedData->getUserId());
        loginButton.setButtonText ("Logout");
    }
    else
    {
        nameEditor.setText ({}, false);
        nameEditor.setEnabled (false);
        loginButton.setButtonText ("Login");
        userImage.setUserToDisplay (-1);
    }

    // A change of state leaves the bounds alone, so no layout would follow by itself.
    resized();
    repaint();
}

juce::Rectangle<int> UserProfileLayout::nameBarArea() const
{
    // At width 400 the picture ends at 110, so the bar runs from 120 to 390. The caption takes 130
    // to 220 and the name field 220 to 380 inside it.
    const int p = userImage.getRight() + 10;
    return { p, userImage.getY(), juce::jmax (0, getWidth() - p - 10), 20 };
}

void UserProfileLayout::resized()
{
    if (getHeight() < minimumHeight)
    {
        // setSize runs resized again at the new height, and that inner call does the layout; going
        // on here would do it twice.
        setSize (getWidth(), minimumHeight);
        return;
    }

    const int w = getWidth();
    const bool signedIn = shownSignedIn;

    // Every child except the sign-in panel counts as part of the signed-in view, so a child added
    // later is hidden while nobody is signed in.
    for (auto* child : getChildren())
        child->setVisible (child == loginLayout.get() ? ! signedIn : signedIn);

    if (signedIn)
    {
        // The picture is a square a quarter of the page wide, and the fields and the button are
        // placed from its edges: with its top at 20, the headline is at 45 and the website at 70.
        const int a = (int) ((float) w * 0.25f);
        userImage.setBounds (10, 20, a, a);

        const int p = userImage.getRight() + 10, y = userImage.getY();
        nameEditor.setBounds (p + 100, y, juce::jmax (0, w - p - 120), 20);
        headlineEditor.setBounds (p + 10, y + 25, juce::jmax (0, w - p - 20), 20);
        websiteEditor.setBounds (p + 10, y + 50, juce::jmax (0, w - p - 20), 20);
        loginButton.setBounds (2 * w / 3, userImage.getBottom() - 20, w / 3 - 10, 20);
    }
    else
    {
        loginLayout->centreWithSize (400, 200);
    }
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    refreshColors();

    const auto bar = barColour();
    const auto background = findColour (StyleSheet::backgroundColorId);
    const auto text = findColour (StyleSheet::textColorId);

    // Each field's text reads on the field's own face, over the bar or over the page.
    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
    {
        // A field's background may be translucent, so it is laid over what lies behind it before
        // the ink is chosen.
        const auto under = (editor == &nameEditor ? bar : background).overlaidWith (editor->findColour (juce::TextEditor::backgroundColourId));
        const auto ink = Contrast::readableOn (text, { under });

        // Lets only a real change through: recolouring asks the field to repaint, and doing that
        // in each paint could keep the page painting without end.
        if (editor->findColour (juce::TextEditor::textColourId) != ink)
        {
            editor->setColour (juce::TextEditor::textColourId, ink);
            // setColour governs text added from now on; the text already in the field needs this
            // call.
            editor->applyColourToAllText (ink);
        }
    }

    if (! shownSignedIn)
    {
        if (offline)
        {
            g.setColour (Contrast::readableOn (text.withMultipliedAlpha (0.6f), { background }));
            g.setFont (themeFont (13.0f));
            g.drawFittedText (API_Adaptor::offlineNotice,
                              loginLayout->getBounds().withY (loginLayout->getBottom()).withHeight (36).reduced (10, 0),
                              juce::Justification::centredTop, 2);
        }

        return;
    }

    g.setColour (bar);
    g.fillRect (nameBarArea());

    g.setColour (Contrast::readableOn (text, { bar }));
    g.setFont (themeFont (14.0f));
    const auto area = nameBarArea();
    g.drawText ("Username", area.getX() + 10, area.getY(), 90, 20, juce::Justification::centredLeft, true);
}

juce::Colour UserProfileLayout::barColour() const
{
    // Shared by paint and paintOverChildren, so the patch under a shortened name matches the bar
    // around it.
    return findColour (StyleSheet::edgeColorId).withRotatedHue (0.1f).withMultipliedBrightness (0.8f);
}

juce::Rectangle<int> UserProfileLayout::nameTextArea() const
{
    // Inside the field's border, from where its text starts to where it stops showing text.
    const auto inner = nameEditor.getBorder().subtractedFrom (nameEditor.getBounds());
    return inner.withTrimmedLeft (nameEditor.getLeftIndent()).withTrimmedRight (2);
}

// An empty result means that nothing is to be written over the field: it is hidden, empty or being
// edited, nobody is signed in, or the name fits. Both nameAsWritten and paintOverChildren rely on
// this.
juce::GlyphArrangement UserProfileLayout::shortenedName() const
{
    juce::GlyphArrangement glyphs;

    if (! shownSignedIn || ! nameEditor.isVisible() || nameEditor.hasKeyboardFocus (true) || nameEditor.isEmpty())
        return glyphs;

    const auto area = nameTextArea();
    const auto font = nameEditor.getFont();
    const auto name = nameEditor.getText();

    if (area.getWidth() <= 0 || font.getStringWidthFloat (name) <= (float) area.getWidth())
        return glyphs; // it fits: the field shows it whole

    // On the field's own baseline, so that the name does not jump when the field takes the focus.
    const auto firstChar = nameEditor.getTextBounds ({ 0, 1 }).getBounds();
    // getTextBounds answers in the field's own coordinates, hence the added y. With the field at
    // 20, the first character at 3 and an ascent of 11.4, the baseline falls at 20 + 3 + 11 = 34.
    // Empty bounds fall back to the top of the text area.
    const float top = firstChar.isEmpty() ? (float) area.getY() : (float) (nameEditor.getY() + firstChar.getY());
    glyphs.addCurtailedLineOfText (font, name, (float) area.getX(), top + (float) juce::roundToInt (font.getAscent()),
                                   (float) area.getWidth(), true);
    return glyphs;
}

juce::String UserProfileLayout::nameAsWritten() const
{
    auto glyphs = shortenedName();

    // No glyphs can mean that the name fits or that the page writes none, so the conditions are
    // checked again to tell the whole name from an empty answer.
    if (glyphs.getNumGlyphs() == 0)
        return shownSignedIn && nameEditor.isVisible() && ! nameEditor.hasKeyboardFocus (true) ? nameEditor.getText() : juce::String();

    juce::String text;

    // Reading the glyphs back gives the text exactly as drawn, ellipsis included.
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        text += glyphs.getGlyph (i).getCharacter();

    return text;
}

void UserProfileLayout::paintOverChildren (juce::Graphics& g)
{
    // A name longer than its field is written over the field, cut with an ellipsis, while nobody
    // edits it; a click into the field shows the whole name to edit.
    const auto glyphs = shortenedName();

    if (glyphs.getNumGlyphs() == 0)
        return;

    const auto face = barColour().overlaidWith (nameEditor.findColour (juce::TextEditor::backgroundColourId));
    g.setColour (face);
    g.fillRect (nameEditor.getBorder().subtractedFrom (nameEditor.getBounds())); // all of the field's own text
    g.setColour (nameEditor.findColour (juce::TextEditor::textColourId));
    glyphs.draw (g);
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == loginLayout.get())
    {
        refreshUI();
        return;
    }

    if (source == &api)
        readReplies();
}

void UserProfileLayout::readReplies()
{
    // Goes first and takes the replies to profile saves out of the client, so the loop below need
    // not deal with them.
    AccountDetails::reportFailedSaves (api);

    for (const auto& reply : api.getResponsesForReading())
    {
        if (! api.isReplyTo (reply, API_Adaptor::userInfoPath))
            continue;

        // Removed before the check below, so that a reply that is turned down is not met again at
        // the next message.
        api.removeResponse (reply);

        // Turns down a reply that arrives after a sign-out or that belongs to a user signed in
        // earlier.
        if (! AccountDetails::isMergeable (reply, *sharedData))
            continue;

        AccountDetails::merge (reply, *sharedData);
        nameEditor.setText (sharedData->getUserName(), false);
        showStoredDetails();
    }

    resized();
    repaint();
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    // Signing out clears the name field and then disables it, which can take its focus and lead
    // here; without this check the emptied name would be passed on for storing.
    if (sharedData->is_Logged_In())
        AccountDetails::storeAndSend (editor, *sharedData, api);

    repaint(); // a long name is written shortened again
}
