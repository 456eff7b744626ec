/*
 * Shows a user's or producer's picture and a card with name, headline and website, and keeps the
 * signed-in user's details in step with the web service. Requests go out through api and the
 * answers come back as change messages, upon which each component searches the stored replies for
 * those it can use. A card turns a user id into a request, the reply into a tree and the tree into
 * field texts, then hands the id to its picture box, which makes its own request and loads or
 * downloads the picture. An edited field is stored and sent when it loses focus. Replies can
 * arrive late, so ids and expected files are noted before the request and compared afterwards.
 */
#include "account/UserBox.h"

#include "core/AtomicFileWriter.h"
#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "core/ServiceTexts.h"
#include "core/UserNotice.h"
#include "core/globals.h"
#include "services/NameHelpers.h"
#include "ui/Contrast.h"
#include "ui/ImageBox.h"
#include "core/PictureLoader.h"

namespace
{
// The picture is chosen by "id", but the right to edit is decided by "userId". A tree with only
// the first shows its picture and stays read-only.
const juce::Identifier cardLabelNameKey { "label_name" }, cardNameKey { "name" }, cardHeadlineKey { "headline" },
    cardUrlKey { "url" }, cardIdKey { "id" }, cardUserIdKey { "userId" }, cardPictureKey { "profile_image" };

// A user-info reply is a handful of short fields; anything far beyond that is not one.
constexpr int maxReplyProperties = 256;
constexpr int maxReplyValueLength = 4096;

// The id comes from the address that was requested, not from the answer's content, so it is known
// even for an empty or failed answer. Names and values are parallel arrays; a request without
// "user_id" gives -1.
int requestedUserIdOf (const API_Adaptor::Response& reply)
{
    const auto& names = reply.url.getParameterNames();
    const auto index = names.indexOf ("user_id");
    return index < 0 ? -1 : reply.url.getParameterValues()[index].getIntValue();
}

// Goes by the extension alone, in any letter case; the content is not looked at. JUCE returns the
// extension with its dot, so the entries of image_exts need theirs too.
bool isPictureFile (const juce::File& file)
{
    for (const auto& extension : image_exts)
        if (file.getFileExtension().equalsIgnoreCase (extension))
            return true;

    return false;
}

// A missing property shows as "-", while one that is present but empty stays empty.
juce::String fieldText (const juce::ValueTree& tree, const juce::Identifier& key)
{
    // Texts from the service: a card shows a few hundred characters of each.
    return tree.hasProperty (key) ? ServiceTexts::cut (tree[key].toString(), ServiceTexts::cardFieldCharacters)
                                  : juce::String ("-");
}
} // namespace

//==============================================================================
juce::File UserImageBox::profileImageFile()
{
    // The extension matters: writeProfileImage picks the image format by it.
    return settingsDir().getChildFile ("Profile Image.jpeg");
}

// The listener on api is in place before setUserToDisplay sends the first request. The
// signedInUser value is replaced by the real id here, so shownId can later be compared with
// sharedData's id.
UserImageBox::UserImageBox (int userId) : imageFile (profileImageFile())
{
    image.clear (image.getBounds(), juce::Colours::black);
    api.addChangeListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);
    // A replaceable hook: mouseDown calls whatever is set here, and by default that is the file
    // chooser.
    chooseFile = [this] { launchChooser(); };
    setUserToDisplay (userId == signedInUser ? sharedData->getUserId() : userId);
    // JUCE registers a listener on the ValueTree object it is added to, not on the data behind it.
    // The member must therefore live as long as the registration, and the destructor must remove
    // the listener from this same object.
    userData = sharedData->getUserData();
    userData.addListener (this);
}

UserImageBox::~UserImageBox()
{
    userData.removeListener (this);
    api.removeChangeListener (this);
    chooser.reset();
}

// Shows a placeholder at once and asks for the user's details; the picture follows through
// changeListenerCallback. Asking again for the user already shown does nothing, which spares a
// request and keeps the loaded picture.
void UserImageBox::setUserToDisplay (int userId)
{
    if (displayMode == 0 && userId == shownId)
        return;

    shownId = userId;
    displayMode = 0;
    // A download still running for the previous user no longer matches, so its picture cannot
    // appear under the new id.
    expectedDownload = juce::File();
    // A new image instead of clearing the old one: juce::Image shares its pixels between copies,
    // so clearing would also blacken a picture that showImage's caller still holds.
    image = juce::Image (juce::Image::RGB, 200, 200, true);
    image.clear (image.getBounds(), juce::Colours::darkgrey);

    // Offline nothing will arrive: the user's own box invites a picture of the user's choice.
    if (! api.isOnline() && userId != -1 && userId == sharedData->getUserId())
        image = {};

    api.getUserInfo (userId, false);
    repaint();
}

// Mode 1 means that shownId is a producer's id. User replies are then ignored and clicks open no
// chooser, even if the number happens to equal a user's: producer 7 is not user 7. Offline, or
// with an id below 1, the transparent placeholder stays.
void UserImageBox::set_QF_ProducerToDisplay (int producerId)
{
    if (displayMode == 1 && producerId == shownId)
        return;

    displayMode = 1;
    shownId = producerId;
    image = juce::Image (juce::Image::ARGB, 200, 200, true);

    if (producerId >= 1 && api.isOnline())
    {
        const auto address = api.producerImageAddress (producerId);
        // Noted before the request, because the finished download is recognised by its file.
        expectedDownload = getLocalFileForDownload (address);

        // Already fetched once: the download would do nothing, so the copy on disk shows.
        if (expectedDownload.existsAsFile())
            image = PictureLoader::load (expectedDownload);
        else
            api.getProducerImage (producerId);
    }

    repaint();
}

// Without a file the current picture stays.
void UserImageBox::readProfileImage()
{
    if (imageFile.existsAsFile())
        image = PictureLoader::load (imageFile);
}

// Returns false when there is no picture, no format for the extension, or the write fails. The
// format object belongs to JUCE and must not be deleted.
bool UserImageBox::writeProfileImage()
{
    if (! image.isValid())
        return false;

    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (imageFile);

    if (format == nullptr)
        return false;

    // Copies only the handle; the pixels are shared.
    const auto picture = image;
    return AtomicFileWriter::write (imageFile, [format, &picture] (juce::OutputStream& out)
    {
        return format->writeImageToStream (picture, out);
    }, 16384, 0600).wasOk(); // the user's own picture is the user's alone
}

// Crops the chosen picture to a centred square, scales it, writes it to imageFile and, when
// online, uploads that file. Nothing happens while an earlier upload is under way.
void UserImageBox::setImage (const juce::File& file)
{
    // A cancelled chooser delivers the empty file, which ends here. The format test goes by the
    // file's extension; whether the content can be decoded shows only after loading.
    if (uploading || file == juce::File() || juce::ImageFileFormat::findImageFormatForFileExtension (file) == nullptr)
        return;

    // The loader reads the header first and refuses a picture too large to decode.
    const auto chosen = PictureLoader::load (file);

    if (! chosen.isValid())
        return;

    // The shorter side sets the square and the excess is cut equally from both ends: 400 x 300
    // gives side 300 starting at x = 50, y = 0.
    const int side = juce::jmin (chosen.getWidth(), chosen.getHeight());
    const auto square = chosen.getClippedImage ({ (chosen.getWidth() - side) / 2, (chosen.getHeight() - side) / 2, side, side });
    image = square.rescaled (pictureSide, pictureSide, juce::Graphics::mediumResamplingQuality);

    // The upload reads the file, not the image in memory, so it must not start unless the write
    // succeeded.
    if (! writeProfileImage())
        return;

    repaint();

    if (api.isOnline())
    {
        api.uploadProfileImage (imageFile, false);
        // Set only if a request is really queued or running. Otherwise no reply would come to
        // clear the flag, and the box would go on showing the loading text and refusing clicks.
        uploading = api.getNumQueuedRequests() > 0 || api.isThreadRunning();

        if (uploading)
            startTimer (100);
    }
}

// Changes the picture alone. shownId and expectedDownload stay, so a download still awaited can
// replace it.
void UserImageBox::showImage (const juce::Image& picture)
{
    image = picture;
    repaint();
}

void UserImageBox::launchChooser()
{
    // The chooser works asynchronously and must outlive this call, hence the member.
    chooser = std::make_unique<juce::FileChooser> ("Set Profile Image", juce::File(), "*.jpg, *.jpeg, *.png", true, false);

    // The box may be deleted while the dialog is open; the weak reference then yields null and the
    // result is dropped.
    juce::WeakReference<UserImageBox> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (auto* box = safe.get())
                                  box->setImage (fc.getResult());
                          });
}

// The mode is tested as well as the id, since in producer mode shownId counts producers and could
// equal the user's number by chance.
void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    // Only the signed-in user's own picture is changed here, and not while one is on its way.
    if (shownId == -1 || displayMode != 0 || uploading || shownId != sharedData->getUserId())
        return;

    if (chooseFile)
        chooseFile();
}

// Replaces the picture only after a successful load, so a damaged file leaves the current one
// showing. The caller repaints.
bool UserImageBox::takeFile (const juce::File& file)
{
    auto loaded = PictureLoader::load (file);

    if (! loaded.isValid())
        return false;

    image = loaded;
    return true;
}

// Handles three kinds of reply: user details give a picture address, a finished download gives a
// file, and an upload reply ends the waiting state. Messages from any other source only cause a
// repaint.
void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &api)
    {
        repaint();
        return;
    }

    // The loop runs over its own copy, so removing replies from api on the way does not shift the
    // indices, and a reply can still be read after its removal.
    const auto replies = api.getResponsesForReading();

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);

        if (api.isReplyTo (reply, API_Adaptor::userInfoPath))
        {
            // A reply for a user shown earlier is passed over, as is any user reply while a
            // producer is shown.
            if (displayMode != 0 || requestedUserIdOf (reply) != shownId)
                continue;

            const auto address = reply.tree[cardPictureKey].toString();

            // Only a web address of the service's kind: a path or "file:" names nothing to fetch.
            if (! reply.tree[cardPictureKey].isString() || ! juce::URL::isProbablyAWebsiteURL (address)
                || ! ServiceConfig::isSafeAddress (address))
                continue;

            const juce::URL url (address);
            const auto local = getLocalFileForDownload (url);

            // An address that maps to no local file ends here, before expectedDownload is
            // overwritten with an empty file.
            if (local == juce::File())
                continue;

            expectedDownload = local;

            if (local.existsAsFile())
                takeFile (local);
            else
                api.download (url);
        }
        else if (API_Adaptor::isDownloadReply (reply))
        {
            // For a download, the reply's text is the path of the local file.
            const juce::File file (reply.text);

            // Picture downloads are taken out of the store even if another picture has been asked
            // for since, but only the expected one is shown. The second test admits an expected
            // file whose extension is not in image_exts; an empty expectedDownload must not count
            // as a match.
            if (isPictureFile (file) || (file == expectedDownload && expectedDownload != juce::File()))
            {
                if (file == expectedDownload)
                    takeFile (file);

                api.removeResponse (reply);
            }
        }
        else if (api.isReplyTo (reply, API_Adaptor::uploadProfileImagePath))
        {
            // Removed first, so that a later change message does not report the same upload again.
            api.removeResponse (reply);
            uploading = false;
            stopTimer();
            api.reportProfileUpload (reply.tree, false);
        }
    }

    repaint();
}

// Draws one of three contents over the navy ground: the loading text during an upload, the
// picture, or the invitation to add one if the box has room for it. The frame comes last so that
// it lies on top.
void UserImageBox::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colours::navy.withAlpha (0.7f));

    if (uploading)
    {
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.setFont (themeFont (15.0f));
        // Passes the position within the current second, 0 to 999: a counter of 12345 gives 345.
        // The text therefore changes only if the box is repainted repeatedly.
        g.drawFittedText (ImageBox::loadingText ((int) (juce::Time::getMillisecondCounter() % 1000)), getLocalBounds(),
                          juce::Justification::centred, 1);
    }
    else if (! showsAddImage())
    {
        g.drawImageWithin (image, 0, 0, w, h, juce::RectanglePlacement::centred, false);
    }
    else if (w >= 24 && h >= 12)
    {
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.setFont (themeFont (13.0f));
        g.drawFittedText (addImageText, getLocalBounds().reduced (3), juce::Justification::centred, 2, 0.9f);
    }

    if (w < 8 || h < 8)
        return;

    auto top = findColour (StyleSheet::edgeColorId).withMultipliedBrightness (0.5f);
    // The hue shifts slightly with the width: 300 pixels turn it by 0.02 of the colour circle.
    auto bottom = findColour (StyleSheet::panelColorId).withRotatedHue ((float) w / 15000.0f);

    if (isMouseOverOrDragging (true))
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }

    // Hover and focus add up: with both, the top colour has about 0.5 x 1.2 x 1.4 = 0.84 of the
    // edge colour's brightness.
    if (hasKeyboardFocus (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, (float) h));
    g.drawRect (getLocalBounds().toFloat(), 2.0f);
}

//==============================================================================
UserInfoBox::UserInfoBox (int userId) : userImage (userId)
{
    addAndMakeVisible (userImage);

    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
    {
        addAndMakeVisible (*editor);
        editor->setText ({}, false);
        editor->addListener (this);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    }

    setRepaintsOnMouseActivity (true);
    api.addChangeListener (this);
    setUser (userId);
    refreshUI();
}

UserInfoBox::~UserInfoBox()
{
    // AsyncUpdater expects no update to be pending when it is destroyed.
    cancelPendingUpdate();
    user.removeListener (this);
    api.removeChangeListener (this);

    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
        editor->removeListener (this);
}

// Only sends the request; the fields change when the reply reaches changeListenerCallback, which
// compares it with requestedId. A negative id asks for nothing and leaves the card as it is.
void UserInfoBox::setUser (int userId)
{
    if (userId < 0)
        return;

    requestedId = userId;
    api.getUserInfo (userId, false);
}

void UserInfoBox::setUser (juce::ValueTree userTree)
{
    // A card on the shared user data shows an edit made anywhere as soon as it is stored.
    user.removeListener (this);
    // The listener is off during the assignment, because JUCE reports a redirection to the
    // listeners of a tree that is assigned. The assignment shares the data instead of copying it,
    // so a caller wanting a separate tree passes a copy.
    user = userTree;
    user.addListener (this);
    showUser();
}

// Focus in one field leaves all three untouched, as showUser rewrites them together.
void UserInfoBox::handleAsyncUpdate()
{
    // The field being typed in keeps what is typed.
    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
        if (editor->hasKeyboardFocus (true))
            return;

    showUser();
}

// Fills the fields from the tree, preferring "label_name" to "name", and passes the id on to the
// picture box.
void UserInfoBox::showUser()
{
    nameEditor.setText (fieldText (user, user.hasProperty (cardLabelNameKey) ? cardLabelNameKey : cardNameKey), true);
    headlineEditor.setText (fieldText (user, cardHeadlineKey), true);
    websiteEditor.setText (fieldText (user, cardUrlKey), true);
    // Long texts show from their start.
    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
        editor->setCaretPosition (0);

    // Without an "id" the box gets -1. For the user already shown the call returns at once, so a
    // changed text does not reload the picture.
    userImage.setUserToDisplay ((int) user.getProperty (cardIdKey, -1));
    refreshUI();
    repaint();
}

// Sends two independent requests: the texts come with the producer's details through
// changeListenerCallback, while the picture box fetches its image itself.
void UserInfoBox::set_QF_Producer (int producerId)
{
    api.getProducerInfo (producerId, false);
    userImage.set_QF_ProducerToDisplay (producerId);
}

// A tree without "userId" reads as -1 and is never editable, even when nobody is signed in and the
// shared id is -1 too.
bool UserInfoBox::isEditable() const
{
    const int shown = (int) user.getProperty (cardUserIdKey, -1);
    return shown != -1 && shown == sharedData->getUserId();
}

// Depends on both the user and the card's height, so it runs after a change of either. Hidden
// editors keep their text and bounds, from which paint draws.
void UserInfoBox::refreshUI()
{
    const bool editable = isEditable();

    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
    {
        editor->setEnabled (editable);
        editor->setReadOnly (! editable);
        editor->setTextToShowWhenEmpty (editable ? juce::String ("-") : juce::String(),
                                        findColour (StyleSheet::textColorId).withMultipliedAlpha (0.5f));
    }

    // Another user's card cannot be edited: its texts are drawn instead, shortened with an ellipsis
    // where a field would cut them off.
    nameEditor.setVisible (editable);
    headlineEditor.setVisible (editable);
    // The same limit of 90 as in resized, which gives this field no room below it.
    websiteEditor.setVisible (editable && getHeight() >= 90);
    repaint();
}

void UserInfoBox::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::panelColorId));

    const auto panel = findColour (StyleSheet::panelColorId);

    for (auto* editor : { &nameEditor, &headlineEditor, &websiteEditor })
    {
        // The ink is chosen against the colour really seen behind the text: the editor's
        // background, possibly transparent, laid over the panel.
        const auto ink = Contrast::readableOn (findColour (StyleSheet::textColorId),
                                               { panel.overlaidWith (editor->findColour (juce::TextEditor::backgroundColourId)) });

        // Recolouring makes the editor repaint, so doing it on every pass would keep the card
        // painting without end.
        if (editor->findColour (juce::TextEditor::textColourId) != ink)
        {
            editor->setColour (juce::TextEditor::textColourId, ink);
            editor->applyColourToAllText (ink);
        }

        // Stands in for the hidden fields of a read-only card. Lines that got no room in resized
        // have empty bounds and are skipped.
        if (! editor->isVisible() && ! editor->getBounds().isEmpty() && editor->getText().isNotEmpty())
        {
            g.setColour (Contrast::readableOn (findColour (StyleSheet::textColorId), { panel }));
            g.setFont (editor->getFont());
            // Keeps the editor's left indent so the text starts where the field would show it. The
            // height is capped at 20: in a card 60 high the name field is 52 high, and the text
            // takes its top 20 pixels.
            const auto area = editor->getBounds().withTrimmedLeft (editor->getLeftIndent()).withTrimmedRight (2);
            g.drawText (editor->getText(), area.withHeight (juce::jmin (area.getHeight(), 20)),
                        juce::Justification::centredLeft, true);
        }
    }
}

// Below a height of 90 only the picture and name are laid out; from 90 on there are three lines.
// At 400 x 100 the picture is 92 square and ends at x = 96, so the fields start at 100, are 295
// wide and lie at y = 4, 29 and 54. The limits at 0 keep narrow cards from getting negative
// widths.
void UserInfoBox::resized()
{
    const int w = getWidth(), h = getHeight();

    if (h < 90)
    {
        userImage.setBounds (0, 0, h, h);
        const int r = userImage.getRight();
        nameEditor.setBounds (r + 4, 4, juce::jmax (0, w - r - 8), juce::jmax (0, h - 8));

        // No room for the other two lines: they take none rather than cover the name.
        headlineEditor.setBounds ({});
        websiteEditor.setBounds ({});
    }
    else
    {
        userImage.setBounds (4, 4, h - 8, h - 8);
        const int r = userImage.getRight(), top = userImage.getY(), e = juce::jmax (0, w - r - 9);
        nameEditor.setBounds (r + 4, top, e, 20);
        headlineEditor.setBounds (r + 4, top + 25, e, 20);
        websiteEditor.setBounds (r + 4, top + 50, e, 20);
    }

    // Crossing the height limit changes whether the website field is visible.
    refreshUI();
}

// Takes details for the card from user or producer replies. An empty answer or one with an error
// message does not replace what the card shows.
void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &api)
    {
        repaint();
        return;
    }

    AccountDetails::reportFailedSaves (api);
    const auto replies = api.getResponsesForReading();

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);

        if (api.isReplyTo (reply, API_Adaptor::userInfoPath))
        {
            // Only the answer for the user asked for last: an earlier one arriving late is stale.
            if (requestedUserIdOf (reply) == requestedId && ! reply.tree.hasProperty ("error_message")
                && reply.tree.getNumProperties() > 0)
            {
                // Taken out before it is shown, so the next change message does not fill the card
                // again. The card gets its own copy of the tree.
                api.removeResponse (reply);
                setUser (reply.tree.createCopy());
            }

            return;
        }

        if (api.isReplyTo (reply, "producer/get_producer_info/"))
        {
            api.removeResponse (reply);
            setUser (reply.tree.createCopy());
        }
    }

    repaint();
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    // Only an editable card stores what it shows: a late reply for another user fills the fields
    // of a card that is no longer the signed-in user's.
    if (isEditable())
        AccountDetails::storeAndSend (editor, *sharedData, api);
}

//==============================================================================
namespace AccountDetails
{
// Decides whether a reply may enter the stored user data; it is accepted or refused as a whole.
// merge does not repeat these tests, so they have to come before it. The "id" is compared as text
// after trimming: for user 42, " 42 " passes and "042" does not.
bool isMergeable (const API_Adaptor::Response& reply, const MySharedData& shared)
{
    const auto& tree = reply.tree;

    if (! shared.is_Logged_In() || shared.getUserId() < 1 || requestedUserIdOf (reply) != shared.getUserId())
        return false;

    if (tree.getNumProperties() == 0 || tree.getNumProperties() > maxReplyProperties || tree.hasProperty ("error_message"))
        return false;

    // A reply naming another user (or naming its user by anything but the number asked for) is
    // not this user's, whatever its request said.
    if (tree.hasProperty ("id") && tree["id"].toString().trim() != juce::String (shared.getUserId()))
        return false;

    // Each value must be a plain one of at most 4096 characters; a single nested or longer value
    // refuses the reply.
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto& value = tree[tree.getPropertyName (i)];

        if (value.isObject() || value.isArray() || value.toString().length() > maxReplyValueLength)
            return false;
    }

    return true;
}

void merge (const API_Adaptor::Response& reply, MySharedData& shared)
{
    // Properties only: a child named like a product would rewrite that product's installed version.
    // Who is signed in (id, e-mail, partner id, and through the e-mail the administrator's rights)
    // changes only by signing in and out, never by a reply about the user's details.
    juce::ValueTree properties (reply.tree.getType());
    properties.copyPropertiesFrom (reply.tree, nullptr);

    // Taken from the copy, so the reply itself stays complete. isMergeable compares only "id", so
    // the other two are kept out here alone.
    for (const auto* identity : { "id", "email", "hub_id" })
        properties.removeProperty (identity, nullptr);
    shared.update_ML_UserData (properties);
}

// What counts is that the key exists, not that it holds text: an empty "headline" is shown as
// empty and does not fall back to "userHeadline".
juce::String shownHeadline (const juce::ValueTree& userData)
{
    // The service's own key first: a merged reply brings it fresh, an edit writes both.
    return (userData.hasProperty ("headline") ? userData["headline"] : userData["userHeadline"]).toString();
}

// Follows the same rule, with "url" ahead of "userURL".
juce::String shownWebsite (const juce::ValueTree& userData)
{
    return (userData.hasProperty ("url") ? userData["url"] : userData["userURL"]).toString();
}

// Stores one edited field locally and sends just that field to the service. Changing the name from
// "Old" to "New" sets "user_name" and "name", and "label_name" too if it read "Old"; a differing
// label is kept. The request then carries only "name".
void storeAndSend (const juce::TextEditor& editor, MySharedData& shared, API_Adaptor& api)
{
    // Each row links the editor's component name to the local key and the service's key. An editor
    // with a name not listed here stores nothing.
    struct Field { const char* editor; const char* stored; const char* sent; };
    static constexpr Field fields[] = { { "userName", "user_name", "name" },
                                        { "userHeadline", "userHeadline", "headline" },
                                        { "userURL", "userURL", "url" } };

    for (const auto& field : fields)
    {
        if (editor.getName() != field.editor)
            continue;

        auto userData = shared.getUserData();
        const auto text = editor.getText();
        const auto isName = juce::String (field.editor) == "userName";
        const auto before = isName ? shared.getUserName()
                                   : (juce::String (field.editor) == "userHeadline" ? shownHeadline (userData) : shownWebsite (userData));

        // Focus passing through a field is no edit: sending its text would overwrite the service's
        // value with whatever the field showed, an empty one included.
        if (text == before)
            return;

        // Stored under the key the service answers with as well, so that every view reading the
        // user data shows the edit at once.
        if (isName && userData["label_name"].toString() == before)
            userData.setProperty ("label_name", text, nullptr);

        userData.setProperty (field.stored, text, nullptr);
        userData.setProperty (field.sent, text, nullptr);
        // Saved before the request goes out, so the edit is kept locally even if sending fails.
        shared.saveUserData();

        juce::ValueTree info ("userInfo");
        info.setProperty (field.sent, text, nullptr);
        api.setUserInfo (info, false);
        return;
    }
}

// Takes every reply to a save out of the store, so each is handled once. A reply without
// properties counts as a lost connection and raises a notice; one with properties is dropped
// silently.
void reportFailedSaves (API_Adaptor& api)
{
    for (const auto& reply : api.getResponsesForReading())
    {
        if (! api.isReplyTo (reply, API_Adaptor::setUserInfoPath))
            continue;

        api.removeResponse (reply);

        if (reply.tree.getNumProperties() == 0)
            postUserNotice ("connection error");
    }
}
} // namespace AccountDetails
