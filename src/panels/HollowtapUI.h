#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"
#include "core/MySharedData.h"
#include "editor/PresetBrowser.h"
#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"
#include "ui/LevelIndicators.h"
#include "ui/ML_Slider.h"

#include <memory>

class HollowtapProcessor;
class InternalPlugin;

/** The product's own panel: the picture of the recorded space over the whole panel, a column of
    knobs, the output meter with the output gain laid over it, the preset browser on the right and
    the button that loads an impulse response of the user's own. It follows the processor's change
    messages by choosing the space picture again, says so when the remembered response file has gone,
    and covers itself with an alert while the processor reports feedback. An administrator in the
    debug view also sees the compressor's transfer curve, the equaliser and a button that attaches a
    picture to the current response.

    The panel writes the current preset's metadata only while no other thread holds the processor's
    preset lock (the load/save thread writes it too): a picture's file name waits for the next change
    message, a loaded response's metadata for a timer tick after the lock is free.

    Threads: message thread only. The processor must outlive the panel. */
class HollowtapUI : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    private juce::Timer
{
public:
    /** The column of knobs, one per parameter of the processor in index order, the last (the output
        gain, which the meter carries) without bounds. Laid out for three parameters or more. */
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel (InternalPlugin* processorToShow);
        ~ParamPanel() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        int getNumSliders() const noexcept { return sliders.size(); }
        ML_Slider* getSlider (int index) const noexcept { return sliders[index]; }

    private:
        InternalPlugin* processor;
        juce::OwnedArray<ML_Slider> sliders;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamPanel)
    };

    /** Covers the panel while the processor's feedback flag is 1; a click clears the flag. Its timer
        looks at the flag every 333 ms for as long as the alert lives. */
    class FeedbackAlert : public juce::Component,
                          public juce::Timer
    {
    public:
        explicit FeedbackAlert (HollowtapProcessor* processorToWatch);
        ~FeedbackAlert() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void timerCallback() override;

    private:
        HollowtapProcessor* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackAlert)
    };

    static constexpr int defaultWidth = 920, defaultHeight = 460;
    static constexpr const char* notLoadedText = "-= Not Loaded =-";
    static constexpr const char* feedbackText = "-= Feedback Detected =-";

    explicit HollowtapUI (HollowtapProcessor* processorToShow);
    ~HollowtapUI() override;

    /** Chooses the space picture from the current preset: none for a sound without an asset; else
        its clip's picture (from disk, else from the web), else a picture of the preset's name in the
        media folder, else the picture of the factory preset that plays the same response. */
    void refreshUI();

    /** What the response chooser hands over: a file with an audio extension is loaded, the picture
        cleared and a fresh preset named after the file started; an administrator's is saved and
        uploaded as well. A cancelled choice or another extension does nothing. */
    void loadImpulseFile (const juce::File& file);

    /** What the image chooser hands over: a picture file is shown, and sent as the picture of the
        current response when the preset is one of the service's. */
    void loadImage (const juce::File& file);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The parts, for the editor's tests and pictures.
    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    juce::DrawableButton& getImageButton() noexcept { return imageButton; }
    AudioLevelIndicator& getMeter() noexcept { return meter; }
    juce::DrawableButton& getControlsToggle() noexcept { return controlsToggle; }
    juce::DrawableButton& getBrowserToggle() noexcept { return browserToggle; }
    ImageBox& getSpaceImage() noexcept { return spaceImage; }
    API_Adaptor& getWebClient() noexcept { return webClient; }
    SearchLayout& getBrowser() noexcept { return browser; }
    juce::Component* getTransferCurve() const noexcept { return transferCurve.get(); }
    juce::Component* getEqOverlay() const noexcept { return eqOverlay.get(); }
    FeedbackAlert& getFeedbackAlert() noexcept { return feedbackAlert; }
    ParamPanel& getParamPanel() noexcept { return paramPanel; }
    juce::FileChooser* getChooser() const noexcept { return chooser.get(); }

    /** Where the "Gain" caption is drawn: a 200 x 20 box centred above the meter. */
    juce::Rectangle<int> gainCaptionBounds() const;

    /** The local space picture of a preset name: media folder / "30" / product / the name without
        blanks, with the first of ".png", ".jpeg", ".jpg", ".JPG" that exists, looked for in the
        user's media folder and then in the machine's (the factory presets' pictures); an empty File
        when none does or the name could leave that folder. */
    static juce::File localSpacePicture (const juce::String& productName, const juce::String& presetName);

    /** Whether the choosers' results are taken: a response's extension contains "wav", "aif", "mp3"
        or "aiff", a picture's "png", "jpg" or "jpeg" (letter case ignored); never an empty File. */
    static bool acceptsResponseFile (const juce::File& file);
    static bool acceptsPictureFile (const juce::File& file);

    /** Where the downloads folder keeps the picture of a web link; an empty File for a link whose
        path would leave the folder or names no file. */
    static juce::File downloadedPicture (const juce::String& link);

private:
    void launchResponseChooser();
    void launchImageChooser();

    /** The metadata of a loaded response, and an administrator's save and upload. False, doing
        nothing, while another thread holds the preset lock. */
    bool applyLoadedResponse (const juce::File& file);

    /** Retries a response's metadata step that found the preset lock held. */
    void timerCallback() override;

    bool isAdministratorView() const;

    /** Shows a picture file, unless it is the one shown already. */
    void showPictureFile (const juce::File& file);

    /** No picture, whichever way the last one came. */
    void clearPicture();

    /** The picture of the factory preset whose response is asset id; an empty File when none. */
    juce::File factoryPictureOfAsset (int id) const;

    /** Looks again whether the remembered response file is on disk (never while painting). */
    void refreshResponseState();
    bool responseMissing = false;
    juce::Rectangle<int> shownGainCaption; // where the caption was laid out last; empty while hidden

    HollowtapProcessor* processor;
    DisplayUse displayUse; // keeps the output meter fed while the processor runs inside a host
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    juce::DrawableButton imageButton { "art", juce::DrawableButton::ImageFitted };
    AudioLevelIndicator meter;
    juce::DrawableButton controlsToggle { "controls", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browserToggle { "controls", juce::DrawableButton::ImageFitted };
    ImageBox spaceImage;
    API_Adaptor webClient;
    SearchLayout browser;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<juce::Component> transferCurve;
    std::unique_ptr<juce::Component> eqOverlay;
    FeedbackAlert feedbackAlert;
    ParamPanel paramPanel;
    juce::GlowEffect glow;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::ValueTree knownClip; // the description of the current clip, once it came
    int askedClipId = -1;      // the clip whose description was asked for last

    juce::File pendingResponse;  // a loaded response whose metadata waits for the preset lock
    juce::File shownPictureFile; // the file the picture came from, when it came from one

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HollowtapUI)
};
