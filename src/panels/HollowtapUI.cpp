/*
 * Runs the editor of a convolution reverb: a picture of the response's space fills the panel, and
 * the controls, meter, browser and feedback warning lie over it. Change messages from the
 * processor lead to refreshUI, which picks the picture; those from the library only recheck
 * whether the remembered response file exists. A response the user chooses is loaded first, then a
 * fresh preset is named after it under a try-lock that a timer retries. The toggles hold what is
 * visible and resized reads them, so a click only lays the panel out again.
 */
#include "panels/HollowtapUI.h"

#include "core/FileChecks.h"
#include "core/FolderLayout.h"
#include "core/UserNotice.h"
#include "content/FactoryContent.h"
#include "engine/Hollowtap.h"
#include "panels/WebPictureFetcher.h"
#include "services/NameHelpers.h"
#include "services/libraryManager.h"
#include "ui/Contrast.h"
#include "ui/Frames.h"
#include "ui/Style.h"
#include "ui/StyleDrawing.h"

#include <utility>

namespace
{
constexpr int outParamIndex = 7; // "Out", which the meter carries
constexpr int bothSides = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
constexpr int alertTickMs = 333;
constexpr int lockRetryMs = 50;

/** The buttons lie over the picture of the space, dark whatever the theme, as the shade is: their
    icons are inked against that, not the theme's face. Marked at each layout and after each paint
    (a theme change shows from the next frame); the panel's own paint is hidden under the picture. */
void markOverPicture (const juce::Component& panel, std::initializer_list<juce::Button*> buttons)
{
    // Whatever alpha the theme gives the shade, the backdrop is handed on opaque.
    const auto picture = panel.findColour (StyleSheet::shadeColorId).withAlpha (1.0f);
    for (auto* button : buttons)
        StyleRules::setBackdrop (*button, picture);
}

void setButtonIcon (juce::DrawableButton& button, Icon icon)
{
    // Without an icon the button keeps the images it had. The same image is passed for the off and
    // the on state, so a toggle does not lose its icon when it is switched on.
    if (const auto* image = findIcon (icon))
        button.setImages (image, nullptr, nullptr, nullptr, image);
}

bool extensionContainsAny (const juce::File& file, std::initializer_list<const char*> parts)
{
    // The match is on a part of the extension and ignores case: "aif" accepts .aiff as well, and
    // "wav" accepts .WAV.
    const auto extension = file.getFileExtension();

    for (const auto* part : parts)
        if (extension.containsIgnoreCase (part))
            return true;

    return false;
}

/** The first file named fileName anywhere below folder, compared as a name, never as a pattern. */
juce::File findFileNamed (const juce::File& folder, const juce::String& fileName)
{
    // A missing folder gives the same empty File as a search without a match, so a caller needs
    // only existsAsFile on the result.
    if (! folder.isDirectory())
        return {};

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (entry.getFile().getFileName() == fileName)
            return entry.getFile();

    return {};
}
} // namespace

//==============================================================================
HollowtapUI::ParamPanel::ParamPanel (InternalPlugin* processorToShow) : processor (processorToShow)
{
    // A null processor leaves the panel without sliders, and resized then returns at its first
    // check.
    for (int i = 0; processor != nullptr && i < processor->getNumParams(); ++i)
    {
        auto* slider = sliders.add (new ML_Slider (processor->getControlParameter (i)));
        slider->alwaysKnob = true; // a knob whatever its proportions
        addAndMakeVisible (slider);
    }
}

HollowtapUI::ParamPanel::~ParamPanel() = default;

void HollowtapUI::ParamPanel::paint (juce::Graphics& g)
{
    refreshColors();

    const auto bounds = getLocalBounds().toFloat();
    const auto c = findColour (StyleSheet::backgroundColorId).withAlpha (0.9f);
    g.setColour (c);
    g.fillRoundedRectangle (bounds.reduced (1.0f), 4.0f);

    const float x = bounds.getX(), w = bounds.getWidth(), h = bounds.getHeight();
    // The bounds are local, so x is 0 and c1 keeps the hue of c. Only c2 is turned, by the width:
    // 150 pixels give 150 / 15000, a hundredth of the colour circle.
    const auto c1 = c.withMultipliedBrightness (1.35f).withRotatedHue (x / 15000.0f);
    const auto c2 = c.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / 15000.0f);

    const SwappedColourRim rim { c1, c2, { 0.2f * w, 0.2f * h }, { 0.9f * w, 0.9f * h }, true, 1.5f };
    rim.draw (g, bounds.reduced (1.5f), 4.0f, bounds.reduced (0.75f), 4.0f);
}

void HollowtapUI::ParamPanel::resized()
{
    const int n = sliders.size();

    // Three rows share the column's height with the band knobs below them.
    if (n < 3)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    // With 8 sliders and a height of 308, rowH is 300 / 6 = 50: the three rows start at 0, 50 and
    // 100 and are 46 high, which leaves a gap of 4 between them.
    const float rowH = (h - 8.0f) / (float) (n - 2);

    for (int i = 0; i < 3; ++i)
        sliders[i]->setBounds (4, (int) ((float) i * rowH), (int) (w - 8.0f), (int) (rowH - 4.0f));

    // With four sliders the loop below would run from 3 to 2, so there is no knob to place.
    if (n < 5)
        return;

    const int top = sliders[2]->getBottom() + 4;
    // Continuing with 8 sliders and a height of 308: top is 146 + 4 = 150 and knob is 150 / 4 =
    // 37.5, so sliders 3 to 6 start at 150, 187, 225 and 262 and end above the 8 pixels kept free
    // at the bottom. The quarter is fixed and does not follow the number of sliders.
    const float knob = (h - (float) top - 8.0f) * 0.25f;
    const int x = (int) ((float) (getWidth() / 2) - knob / 2.0f);

    // The last slider (the output gain) is left without bounds: the meter carries it.
    for (int i = 3; i <= n - 2; ++i)
        sliders[i]->setBounds (x, (int) ((float) top + (float) (i - 3) * knob), (int) knob, (int) knob);
}

//==============================================================================
HollowtapUI::FeedbackAlert::FeedbackAlert (HollowtapProcessor* processorToWatch) : processor (processorToWatch)
{
    startTimer (alertTickMs);
}

HollowtapUI::FeedbackAlert::~FeedbackAlert()
{
    stopTimer();
}

void HollowtapUI::FeedbackAlert::timerCallback()
{
    // The flag is polled, not announced, so the warning appears up to one tick after it is set.
    // Once the warning is visible the ticks do nothing more.
    if (! isVisible() && processor != nullptr && processor->feedbackDetected.load() == 1)
    {
        setVisible (true);
        repaint();
    }
}

void HollowtapUI::FeedbackAlert::paint (juce::Graphics& g)
{
    // The flag may have been cleared elsewhere since the timer showed the component; then nothing
    // is drawn.
    if (processor == nullptr || processor->feedbackDetected.load() != 1)
        return;

    g.setColour (findColour (StyleSheet::backgroundColorId).withAlpha (0.7f));
    g.fillRect (getLocalBounds());
    g.setColour (juce::Colours::darkorange);
    g.setFont (themeFont (22.0f));
    g.drawText (feedbackText, getLocalBounds(), juce::Justification::centred, true);
}

void HollowtapUI::FeedbackAlert::mouseDown (const juce::MouseEvent&)
{
    // The flag has to be cleared along with the hiding: left at 1, it would make the next tick
    // show the warning again. A new detection brings it back.
    if (processor != nullptr)
        processor->feedbackDetected.store (0);

    setVisible (false);
}

//==============================================================================
HollowtapUI::HollowtapUI (HollowtapProcessor* processorToShow)
    : processor (processorToShow),
      displayUse (processorToShow),
      meter (&processorToShow->getOutputNode(), "Volume"),
      browser (processorToShow, true),
      feedbackAlert (processorToShow),
      paramPanel (processorToShow)
{
    // The processor must not be null, as the member initialisers have already called through it.
    // The two graphs exist for an administrator only, so later code checks their pointers before
    // use.
    if (sharedData->isUserAdmin())
    {
        transferCurve.reset (processor->getCompressor().createGraph());
        addAndMakeVisible (*transferCurve);
        eqOverlay.reset (processor->getEqualiser().createNativeUI());
        addAndMakeVisible (*eqOverlay);
    }

    addAndMakeVisible (meter);

    if (auto* out = processor->getControlParameter (outParamIndex))
    {
        meter.addSliderParam (out, false);

        // The label is refreshed only when the name really changes.
        if (auto* slider = meter.getSlider(); slider != nullptr && slider->getName() != "V")
        {
            slider->setName ("V");
            slider->refreshLabel();
        }

        // Its value lies over the picture of the space, not on the theme's face.
        if (auto* slider = meter.getSlider())
            slider->getProperties().set (SliderRules::captionOnShadeKey, true);
    }

    meter.setSliderVisible (true);

    addAndMakeVisible (paramPanel);
    paramPanel.setAlpha (0.85f);

    addAndMakeVisible (spaceImage);
    spaceImage.setPictureFetcher (std::make_unique<WebPictureFetcher>());
    spaceImage.setSavedir (downloadDirectory());
    spaceImage.vignette = true;

    // Shown by its toggle (in resized): until then it does not search.
    addChildComponent (browser);
    browser.setAlpha (0.9f);

    // Each button set up here gets this panel as listener, and the destructor has to remove it
    // from the same four buttons.
    const auto setUp = [this] (juce::DrawableButton& button, Icon icon, const juce::String& tooltip)
    {
        addAndMakeVisible (button);
        setButtonIcon (button, icon);
        button.addListener (this);
        button.setConnectedEdges (bothSides);
        button.setTooltip (tooltip);
    };

    setUp (loadButton, Icon::folder, "Load IR\nLoad your own impulse responses!");
    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black);

    setUp (imageButton, Icon::camera, "Image\nAdd an image of the space");
    imageButton.setColour (juce::TextButton::buttonColourId, juce::Colours::green);

    for (auto* toggle : { &controlsToggle, &browserToggle })
    {
        setUp (*toggle, toggle == &controlsToggle ? Icon::mixer : Icon::magnifier,
               toggle == &controlsToggle ? "Show Controls" : "Show Browser");
        // JUCE switches the state before it tells the listener, so resized, called from
        // buttonClicked, already reads the new one.
        toggle->setClickingTogglesState (true);
        toggle->setToggleState (false, juce::dontSendNotification);
    }

    addChildComponent (feedbackAlert);

    // The picture is chosen before the first layout, and listening starts after it, when the
    // children that the callbacks use are all in place.
    refreshUI();
    setSize (defaultWidth, defaultHeight);
    processor->addChangeListener (this);
    sharedData->getLibrary().addChangeListener (this);
    refreshResponseState();
}

HollowtapUI::~HollowtapUI()
{
    // The processor and the library are not owned here and may live on, so they must drop their
    // pointers to this panel before it goes.
    stopTimer();
    processor->removeChangeListener (this);
    sharedData->getLibrary().removeChangeListener (this);
    chooser.reset();

    for (auto* button : { &loadButton, &imageButton, &controlsToggle, &browserToggle })
        button->removeListener (this);

    // The meter holds only a pointer to glow. Taking it off here means the order in which the
    // members are destroyed does not matter.
    meter.setComponentEffect (nullptr);
}

//==============================================================================
juce::File HollowtapUI::downloadedPicture (const juce::String& link)
{
    // Unescaped before the check, so that "%2e%2e/" is judged as what it becomes.
    const auto path = juce::URL::removeEscapeChars (juce::URL (link).getSubPath (false));
    // The query is left out of the path, so media/a%20b.png?size=2 becomes "media/a b.png" below
    // the download folder. refreshUI treats an empty File as a link it must not use.
    return descendantWithin (downloadDirectory(), path);
}

juce::File HollowtapUI::localSpacePicture (const juce::String& productName, const juce::String& presetName)
{
    // Picture files are named without spaces: the preset "Big Hall" looks for BigHall.png, then
    // .jpeg, .jpg and .JPG.
    const auto name = presetName.removeCharacters (" ");

    if (! isAcceptableFileName (name))
        return {};

    // The user's own picture first, then the one installed with the product for every user.
    for (const auto& media : { mediaDirectory(), factoryMediaDirectory() })
    {
        const auto folder = childFileWithin (media.getChildFile ("30"), productName);

        // A refused product name ends the whole search, not only the search of this root.
        if (folder == juce::File())
            return {};

        // The first hit wins and the roots form the outer loop, so the user's .JPG comes before an
        // installed .png.
        for (const auto* extension : { ".png", ".jpeg", ".jpg", ".JPG" })
            if (const auto file = childFileWithin (folder, name + extension); file.existsAsFile())
                return file;
    }

    return {};
}

bool HollowtapUI::acceptsResponseFile (const juce::File& file)
{
    // A cancelled file chooser hands over an empty File, which is turned away here.
    return file != juce::File() && extensionContainsAny (file, { "wav", "aif", "mp3", "aiff" });
}

bool HollowtapUI::acceptsPictureFile (const juce::File& file)
{
    return file != juce::File() && extensionContainsAny (file, { "png", "jpg", "jpeg" });
}

void HollowtapUI::showPictureFile (const juce::File& file)
{
    // refreshUI comes here on each change message, so a file already on show is not loaded again.
    // The test for a valid picture lets a file whose picture did not load, or was cleared, be
    // tried once more.
    if (file == shownPictureFile && spaceImage.getPicture().isValid())
        return;

    shownPictureFile = file;
    spaceImage.setImageFile (file);
}

void HollowtapUI::clearPicture()
{
    spaceImage.setImageURL ({});
    shownPictureFile = juce::File();

    // A picture shown from a file keeps the box's address as it was: the empty address alone may
    // leave it standing.
    if (spaceImage.getPicture().isValid())
        spaceImage.setImageFile ({});
}

void HollowtapUI::refreshUI()
{
    // Comes before the early returns below, so that the missing-file notice is kept up to date for
    // presets without an asset too.
    refreshResponseState();

    const int id = processor->getAssetId();

    if (id == -1)
    {
        clearPicture();
        return;
    }

    // Asked for once per clip, used by a later refresh: every change message of the processor
    // comes here, and the description does not change with them.
    if (knownClip.isValid() && (int) knownClip.getProperty ("id", -1) != id)
        knownClip = {};

    // The processor's own copy of the description, when it has one with the picture's link, saves
    // the panel a request of its own.
    if (! knownClip.isValid())
        if (const auto asset = processor->getCurrentMetadata().getChildWithName ("asset");
            (int) asset.getProperty ("id", -1) == id && asset.hasProperty ("thumb_link"))
            knownClip = asset.createCopy();

    // Next in line is the web client's latest reply of this kind. It may belong to another clip,
    // so it is used only when its id matches.
    if (! knownClip.isValid())
    {
        const auto reply = webClient.getMostRecentResponseOfType (juce::URL (webClient.getBaseAddress() + "clip/get_audio_info/"));

        if ((int) reply.tree.getProperty ("id", -1) == id)
            knownClip = reply.tree.createCopy();
        else if (askedClipId == id && reply.url.toString (true).contains ("id=" + juce::String (id))
                 && ! reply.tree.hasProperty ("id"))
            askedClipId = -1; // that request failed: a later refresh asks again

        if (! knownClip.isValid() && askedClipId != id)
        {
            // Noted before the request goes out, so that change messages arriving while the reply
            // is awaited do not send it again.
            askedClipId = id;
            webClient.getClipInfo (id, false, true);
        }
    }

    const auto clip = knownClip;

    // A description of the clip of the preset before is no picture of this one.
    if (clip.hasProperty ("thumb_link") && (int) clip.getProperty ("id", id) == id)
    {
        const auto link = clip["thumb_link"].toString();
        // There are three outcomes: an empty File clears the picture, a file already downloaded is
        // shown from disk, and otherwise the picture box is given the link itself.
        const auto file = downloadedPicture (link);

        if (file == juce::File())
        {
            clearPicture();
        }
        else if (file.existsAsFile())
        {
            showPictureFile (file);

            // The file name is noted only if the lock is free at once: the message thread does not
            // wait for its holder, and the picture is shown either way.
            const juce::ScopedTryLock tl (processor->presetLock);
            if (auto meta = processor->getCurrentMetadata(); tl.isLocked() && meta.isValid())
                meta.setProperty ("thumb_fileName", file.getFileName(), nullptr);
        }
        else
        {
            // The box now follows a link. If the old file were still remembered, a return to it
            // would be taken for already shown and the link's picture would stay.
            shownPictureFile = juce::File();
            spaceImage.setImageURL (link);
        }

        return;
    }

    // Reached when no description with a picture link is known for this asset, including while a
    // request is under way. Files on disk then stand in: first one named after the preset, then
    // that of the factory preset with the same asset.
    const auto name = processor->getCurrentMetadata().getProperty ("preset_name").toString();

    // A preset saved from another under a new name plays the same response: its space looks the same.
    if (const auto file = localSpacePicture (processor->getName(), name); file != juce::File())
        showPictureFile (file);
    else if (const auto factory = factoryPictureOfAsset (id); factory != juce::File())
        showPictureFile (factory);
    else
        clearPicture();
}

juce::File HollowtapUI::factoryPictureOfAsset (int id) const
{
    // The first factory preset with this asset decides: if it has no picture the result is empty,
    // and later presets with the same id are not tried.
    for (const auto& preset : FactoryContent::presets())
        if (preset.assetId == id)
            return localSpacePicture (processor->getName(), preset.name);

    return {};
}

void HollowtapUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == processor)
    {
        // This rechecks the response file as well, while a message from the library leaves the
        // picture alone.
        refreshUI();
    }
    else
        refreshResponseState(); // the library: a download or a scan may have brought the file
}

void HollowtapUI::refreshResponseState()
{
    const auto remembered = processor->getConvolution().getRememberedFile();
    // A processor that remembers no file counts as having nothing missing, so the notice stays
    // away.
    const bool missing = remembered != juce::File() && ! FileChecks::existsAsFile (remembered);

    // The exchange stores the new state and returns the old one, so a repaint is asked for only
    // when the state flips.
    if (std::exchange (responseMissing, missing) != missing)
        repaint();
}

//==============================================================================
void HollowtapUI::buttonClicked (juce::Button* button)
{
    if (button == &loadButton)
        launchResponseChooser();
    else if (button == &imageButton)
        launchImageChooser();
    else if (button == &controlsToggle || button == &browserToggle)
        resized();
}

void HollowtapUI::launchResponseChooser()
{
    // The chooser is a member because it must stay alive while its dialog is open after this
    // method returns. The SafePointer covers a panel deleted before the answer comes.
    chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.wav;*.aif;*.aiff;*.mp3", true, false, nullptr);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectDirectories,
                          [safe = juce::Component::SafePointer<HollowtapUI> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->loadImpulseFile (fc.getResult());
                          });
}

void HollowtapUI::launchImageChooser()
{
    chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.png;*.jpeg;*.jpg", true, false, nullptr);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<HollowtapUI> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->loadImage (fc.getResult());
                          });
}

void HollowtapUI::loadImpulseFile (const juce::File& file)
{
    if (! acceptsResponseFile (file))
        return;

    // A file that holds no readable audio leaves the response, the picture and the preset as they
    // were: naming a fresh preset after it would describe a response that is not playing.
    if (const auto loaded = processor->loadImpulseFromFile (file); loaded.failed())
    {
        postUserNotice (file.getFileName() + " is refused as an impulse response (" + loaded.getErrorMessage()
                            + "). The previous one stays.", UserNoticeKind::failure, processor);
        return;
    }

    // A silent response is still loaded and the steps below still run; the user is only told why
    // nothing is heard.
    if (processor->getConvolution().isResponseSilent())
        postUserNotice (file.getFileName() + " is silent (nothing above -80 dB): the reverb adds no sound.",
                        UserNoticeKind::information, processor);

    // The picture on show belongs to the space of the response just replaced.
    clearPicture();

    if (applyLoadedResponse (file))
    {
        // An earlier file may still be waiting for the lock. It is dropped, or the timer would
        // later name the preset after a response that no longer plays.
        pendingResponse = juce::File();
        stopTimer();
        return;
    }

    // The response is loaded already; only the preset's new name waits. There is one slot, so a
    // newer file replaces the one waiting.
    pendingResponse = file;
    startTimer (lockRetryMs);
}

bool HollowtapUI::applyLoadedResponse (const juce::File& file)
{
    const juce::ScopedTryLock tl (processor->presetLock);

    // False means only that the lock was held elsewhere and nothing was changed. Every later exit
    // returns true, even after a failed save, since a retry would start yet another new preset.
    if (! tl.isLocked())
        return false;

    processor->newProgram();

    // Read after newProgram, so that the names are written to the fresh preset's description and
    // not to that of the one before.
    auto meta = processor->getCurrentMetadata();
    const auto name = file.getFileNameWithoutExtension();
    meta.setProperty ("product_name", processor->getName(), nullptr);
    meta.setProperty ("product_version", MySharedData::getCurrentProductVersion(), nullptr);
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("preset_name", name, nullptr);
    // Without an id, loadImage shows a picture but does not upload it.
    meta.removeProperty ("id", nullptr);

    // For other users the work ends here: the preset has its new name but is neither saved nor
    // uploaded by this method.
    if (! sharedData->isUserAdmin())
        return true;

    // An upload only of the file just written: a failed save, or one that cannot be found again,
    // would send another preset's file or none.
    if (processor->saveCurrentPreset().failed())
        return true;

    // The preset is looked up by the name just given: Hall.wav leads to Hall.fx, in whichever
    // subfolder of the product it lies.
    const auto saved = findFileNamed (childFileWithin (presetDir(), processor->getName()), name + ".fx");

    if (saved.existsAsFile())
        processor->getWebClient().uploadPreset (meta, saved, false);

    return true;
}

void HollowtapUI::timerCallback()
{
    // With nothing waiting, the first test alone stops the timer. While the lock is held the file
    // stays in its slot and the timer keeps running.
    if (pendingResponse == juce::File() || applyLoadedResponse (pendingResponse))
    {
        pendingResponse = juce::File();
        stopTimer();
    }
}

void HollowtapUI::loadImage (const juce::File& file)
{
    if (! acceptsPictureFile (file))
        return;

    shownPictureFile = juce::File();
    spaceImage.setImageURL (file.getFullPathName());

    const int assetId = processor->getAssetId();

    // The picture is shown whatever happens here. It is uploaded only when the preset's
    // description has an id and there is an asset to attach it to.
    if (processor->getCurrentMetadata().hasProperty ("id") && assetId != -1)
        webClient.uploadAudioThumb (assetId, file, true);
}

//==============================================================================
bool HollowtapUI::isAdministratorView() const
{
    // Both the account and the debug switch must agree. The layout asks for this, so a change of
    // the switch shows from the next resized.
    return sharedData->isUserAdmin() && sharedData->debugView.load();
}

void HollowtapUI::resized()
{
    const int w = getWidth(), h = getHeight();

    // The picture covers the whole panel and was added after several other children, so it has to
    // be sent behind them.
    spaceImage.setBounds (0, 0, w, h);
    spaceImage.toBack();
    spaceImage.setOpaque (true);

    controlsToggle.setBounds (4, 4, 25, 25);
    const bool showControls = controlsToggle.getToggleState();
    paramPanel.setVisible (showControls);
    meter.setVisible (showControls);

    const int columnY = controlsToggle.getBottom() + 4;
    paramPanel.setBounds (4, columnY, w / 8, h - columnY - 4);

    browserToggle.setBounds (w - 24, 4, 20, 20);
    // Always on top holds against the toFront calls further down, so the toggle stays within reach
    // over the open browser and the warning.
    browserToggle.setAlwaysOnTop (true);

    // In a panel 800 by 400, browserY is 24 + 4 = 28, the browser takes x = 560 to 800 with a
    // height of 368, and the load button sits just above its left edge at (560, 4).
    const int browserY = browserToggle.getBottom() + 4;
    browser.setBounds ((int) (0.7 * w), browserY, (int) (0.3 * w), h - browserY - 4);
    loadButton.setBounds (browser.getX(), browser.getY() - 24, 20, 20);
    loadButton.setAlwaysOnTop (true);

    const bool showBrowser = browserToggle.getToggleState();
    browser.setVisible (showBrowser);
    loadButton.setVisible (showBrowser);

    if (isAdministratorView())
    {
        imageButton.setBounds (w / 2 - 140, h - 34, 30, 30);
        imageButton.toFront (false);
        imageButton.setVisible (true);

        if (transferCurve != nullptr)
        {
            transferCurve->setBounds (100, h - 100, 100, 100);
            transferCurve->setVisible (true);
        }

        if (eqOverlay != nullptr)
        {
            eqOverlay->setBounds (300, 50, 300, 300);
            eqOverlay->setVisible (true);
        }
    }
    else
    {
        imageButton.setVisible (false);

        for (auto* overlay : { transferCurve.get(), eqOverlay.get() })
            if (overlay != nullptr)
                overlay->setVisible (false);
    }

    // The warning spans the panel, yet the always-on-top buttons and the meter, brought forward
    // next, stay above it.
    feedbackAlert.setBounds (0, 0, w, h);

    // At 800 by 400 the controls end at x = 104, so the meter stands at x = 108, from y = 266 with
    // a height of 133 - 4 = 129.
    meter.setBounds (paramPanel.getRight() + 4, (2 * h) / 3, 25, h / 3 - 4);
    meter.toFront (false);

    markOverPicture (*this, { &controlsToggle, &browserToggle, &loadButton, &imageButton });
}

juce::Rectangle<int> HollowtapUI::gainCaptionBounds() const
{
    // The caption is far wider than the meter and shares its centre: a meter at x = 108 and 25
    // wide has its centre at 120, so the box runs from 20 to 220.
    return { meter.getBounds().getCentreX() - 100, meter.getY() - 20, 200, 20 };
}

void HollowtapUI::paint (juce::Graphics& g)
{
    refreshColors();

    g.setColour (findColour (StyleSheet::backgroundColorId).withAlpha (0.5f));
    g.fillRect (0, 0, 70, getHeight());
}

void HollowtapUI::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    markOverPicture (*this, { &controlsToggle, &browserToggle, &loadButton, &imageButton });

    // The meter's caption, upright above it and over the space picture, which covers the panel.
    if (meter.isVisible())
    {
        // The pictures of spaces are dark, as the shade is, whatever the theme.
        g.setColour (Contrast::textOn (findColour (StyleSheet::textColorId), { findColour (StyleSheet::shadeColorId), juce::Colours::black }));
        g.setFont (themeFont (14.0f));
        g.drawText ("Gain", gainCaptionBounds(), juce::Justification::centred, true);
    }

    if (responseMissing)
    {
        clearPicture();

        const juce::Rectangle<int> box (w / 2 - 200, h / 2 - 20, 400, 40);
        g.setColour (findColour (StyleSheet::backgroundColorId).withAlpha (0.7f));
        g.fillRect (box);
        g.setFont (themeFont (22.0f));
        g.setColour (juce::Colours::darkorange);
        g.drawText (notLoadedText, box, juce::Justification::centred, true);
    }

    if (processor->feedbackDetected.load() == 1)
    {
        glow.setGlowProperties (3.0f, juce::Colours::orange);
        // JUCE ignores an effect that is already set, so doing this on each paint does not ask for
        // endless repaints.
        meter.setComponentEffect (&glow);
        // Shown even while the controls are switched off, so that the words beside it have their
        // meter.
        meter.setVisible (true);

        g.setColour (juce::Colours::orange);
        g.setFont (themeFont (14.0f));
        g.drawText ("Volume lowered", meter.getRight() + 4, meter.getBottom() - 20, 100, 20, juce::Justification::centredLeft, true);
    }
    else
    {
        meter.setComponentEffect (nullptr);
    }
}
