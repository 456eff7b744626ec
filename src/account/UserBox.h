#pragma once

#include "core/MySharedData.h"
#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <functional>

/** The square picture of a user or of a marketplace producer. It fetches the picture through its
    own web client: a user's details name the picture's address, whose downloaded copy shows at once
    when it is on disk and otherwise once its download has finished. For the signed-in user it is
    also where the picture is changed: a click opens a file chooser, and the chosen picture, cropped
    to a centred square and scaled to 80 x 80, becomes the cached profile picture and is uploaded.

    Threads: message thread only. */
class UserImageBox : public ColorShiftingComponent,
                     private juce::ChangeListener,
                     private juce::ValueTree::Listener,
                     private juce::Timer
{
public:
    /** Means "whoever is signed in" to the constructor. */
    static constexpr int signedInUser = -2;

    /** A box showing a user id (-1: nobody) or, by default, the signed-in user. */
    explicit UserImageBox (int userId = signedInUser);
    ~UserImageBox() override;

    /** Shows the user with that id (-1: nobody); the same id again does nothing. */
    void setUserToDisplay (int userId);

    /** Shows the producer with that id; the same producer again does nothing. */
    void set_QF_ProducerToDisplay (int producerId);

    /** Loads the cached profile picture, when there is one (a damaged one gives no picture). */
    void readProfileImage();

    /** Writes the picture shown into the profile picture cache, readable by the user alone. */
    bool writeProfileImage();

    /** Takes a picture file as the new profile picture: nothing happens for no file, a file that is
        not a JPEG or PNG picture, or one that cannot be decoded. While an upload is under way it
        does nothing either. */
    void setImage (const juce::File& file);

    /** Shows a picture already at hand (the producer or user shown stays as it is). */
    void showImage (const juce::Image& picture);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Opens the file chooser and hands its result to setImage; tests put something else here. */
    std::function<void()> chooseFile;

    const juce::Image& getImage() const noexcept { return image; }
    int getShownId() const noexcept { return shownId; }
    int getDisplayMode() const noexcept { return displayMode; }
    bool isUploading() const noexcept { return uploading; }
    API_Adaptor& getClient() noexcept { return api; }

    /** Whether the box shows "add image" rather than a picture. */
    bool showsAddImage() const noexcept { return shownId == -1 || ! image.isValid(); }

    /** Settings / "Profile Image.jpeg". */
    static juce::File profileImageFile();

    static constexpr int pictureSide = 80;
    static constexpr const char* addImageText = "add image";

private:
    void launchChooser();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void timerCallback() override { repaint(); }
    bool takeFile (const juce::File& file);

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor api;
    juce::Image image { juce::Image::RGB, 200, 200, true };
    juce::File imageFile;
    int shownId = -1;
    int displayMode = 0;
    juce::File expectedDownload; // the file the picture shown is fetched into
    std::unique_ptr<juce::FileChooser> chooser;
    juce::ValueTree userData;
    bool uploading = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserImageBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};

//==============================================================================
/** The card of a user known to the web service: the user's picture and three one-line fields
    (name, headline, website). It fills itself from a user tree or from the service's reply for a
    user id. Only the signed-in user's own card can be edited; an edit is stored in the user data,
    saved and sent to the service.

    Threads: message thread only. */
class UserInfoBox : public ColorShiftingComponent,
                    private juce::TextEditor::Listener,
                    private juce::ChangeListener,
                    private juce::ValueTree::Listener,
                    private juce::AsyncUpdater
{
public:
    /** A card for a user id; the program's callers pass -1 and then call one of the setUser forms. */
    explicit UserInfoBox (int userId);
    ~UserInfoBox() override;

    /** Asks the service for the user with that id (ids below 1 send nothing); a negative id does
        nothing. The card fills itself when the reply for that id arrives. */
    void setUser (int userId);

    /** Fills the card from a user tree (a handle on it, not a copy): the name is its "label_name",
        else its "name"; an absent field shows "-". */
    void setUser (juce::ValueTree userTree);

    /** Asks for a producer's details and shows the producer's picture. */
    void set_QF_Producer (int producerId);

    /** Enables the fields for the signed-in user's own card only. */
    void refreshUI();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Whether the card shows the signed-in user, and so can be edited. */
    bool isEditable() const;

    int getRequestedUserId() const noexcept { return requestedId; }
    juce::ValueTree getUser() const { return user; }
    juce::String getShownName() const { return nameEditor.getText(); }

    UserImageBox& getPicture() noexcept { return userImage; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getWebsiteEditor() noexcept { return websiteEditor; }
    API_Adaptor& getClient() noexcept { return api; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;
    void showUser();

    API_Adaptor api;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree user;
    UserImageBox userImage;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, websiteEditor { "userURL" };
    int requestedId = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};

//==============================================================================
/** What the account screens share about the signed-in user's details. Message thread. */
namespace AccountDetails
{
/** Whether a user-info reply may be merged into the user data: a user is signed in, the reply is
    no error, it answers a request for the signed-in user's id, and it is of a sane size. */
bool isMergeable (const API_Adaptor::Response& reply, const MySharedData& shared);

/** Merges a user-info reply's properties (never its children) into the user data. */
void merge (const API_Adaptor::Response& reply, MySharedData& shared);

/** The headline and website the user data hold for the signed-in user. */
juce::String shownHeadline (const juce::ValueTree& userData);
juce::String shownWebsite (const juce::ValueTree& userData);

/** Stores an edited field ("userName", "userHeadline" or "userURL" editor) in the user data,
    saves it and queues it for the service; a field whose text is what the user data hold already
    stores and sends nothing. */
void storeAndSend (const juce::TextEditor& editor, MySharedData& shared, API_Adaptor& api);

/** Tells the user "connection error" once for each profile save that came back empty, and drops
    the replies it looked at. */
void reportFailedSaves (API_Adaptor& api);
} // namespace AccountDetails
