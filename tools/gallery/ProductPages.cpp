// The product's own pages: the reverb's panel in its states (toggles off and on, the administrator's
// debug view with its overlays, a missing response, the feedback alert) and the convolution stage's
// small editor.

#include "GalleryPages.h"
#include "StatesPage.h"

#include "core/FolderLayout.h"
#include "engine/Hollowtap.h"
#include "panels/FIRImpulseFilterUI.h"
#include "panels/HollowtapUI.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace juce
{
// Defined in juce_events/native/juce_linux_Messaging.cpp (JUCE 7.0.5): dispatches the next pending
// message; with true it returns false at once when none is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace gallery
{
namespace
{
/** Lets the processor finish loading and the panel take every change the processor has announced,
    however long a loaded machine takes: a change handled after the page set its toggles would undo
    them in one run and not in another. The ceiling, by the clock, only keeps the tool from hanging. */
void settleProcessor (const HollowtapProcessor& p)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    do
    {
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }

        if (! p.isLoading())
            break;

        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounterHiRes() < deadline);
}

constexpr const char* spaceName = "Gallery Hall";

/** A picture of a vaulted hall drawn here, as the media folder would hold one for the preset. */
void writeSpacePicture()
{
    const auto file = mediaDirectory().getChildFile ("30/Hollowtap/GalleryHall.png");

    if (file.existsAsFile())
        return;

    juce::Image image (juce::Image::RGB, 480, 240, true);
    {
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3226), 0.0f, 0.0f, juce::Colour (0xff0e0c0a), 0.0f, 240.0f, false));
        g.fillAll();

        for (int arch = 0; arch < 6; ++arch)
        {
            const float x = 20.0f + (float) arch * 76.0f;
            juce::Path p;
            p.startNewSubPath (x, 240.0f);
            p.lineTo (x, 110.0f);
            p.quadraticTo (x + 32.0f, 40.0f, x + 64.0f, 110.0f);
            p.lineTo (x + 64.0f, 240.0f);
            g.setColour (juce::Colour (0xffc9a86a).withAlpha (0.18f + 0.08f * (float) (arch % 3)));
            g.fillPath (p);
            g.setColour (juce::Colour (0xffe8d2a0).withAlpha (0.5f));
            g.strokePath (p, juce::PathStrokeType (2.0f));
        }
    }

    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The page owns the processors its panels show; the panels go first. */
class ProductPage : public StatesPage
{
public:
    using StatesPage::StatesPage;

    ~ProductPage() override
    {
        while (! owned.empty())
            owned.pop_back();
    }

    HollowtapProcessor& newProcessor()
    {
        auto& p = *processors.add (new HollowtapProcessor());
        p.meta.setProperty ("preset_name", spaceName, nullptr);
        p.meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 1, nullptr);
        return p;
    }

    HollowtapUI& showPanel (HollowtapProcessor& p, juce::Point<int> at, const juce::String& caption,
                            bool controls, bool browser)
    {
        auto* panel = show (std::make_unique<HollowtapUI> (&p), { at.x, at.y, HollowtapUI::defaultWidth, HollowtapUI::defaultHeight },
                            caption);
        settleProcessor (p);
        panel->getControlsToggle().setToggleState (controls, juce::dontSendNotification);
        panel->getBrowserToggle().setToggleState (browser, juce::dontSendNotification);
        panel->resized();
        return *panel;
    }

private:
    juce::OwnedArray<HollowtapProcessor> processors;
};

std::unique_ptr<juce::Component> productPanelPage (int theme)
{
    writeSpacePicture();

    auto page = std::make_unique<ProductPage> ("Product panel", theme, 1896, 2180);
    juce::SharedResourcePointer<MySharedData> shared;

    auto& plain = page->newProcessor();
    page->showPanel (plain, { 16, 80 }, "toggles off: the space alone", false, false);
    page->showPanel (plain, { 960, 80 }, "Show Controls and Show Browser on", true, true);

    // The administrator's debug view, for this one panel.
    auto user = shared->getUserData();
    const auto before = user.createCopy();
    user.setProperty ("email", "admin@marrowlake-software.com", nullptr);
    shared->debugView = true;
    page->showPanel (plain, { 16, 620 }, "administrator, debug view: transfer curve, equaliser, picture button", true, false);
    shared->debugView = false;
    user.copyPropertiesFrom (before, nullptr);

    const auto writeResponse = [] (const juce::File& file)
    {
        juce::AudioBuffer<float> response (1, 64);
        response.clear();
        response.setSample (0, 0, 1.0f);
        file.deleteFile();
        if (auto writer = std::unique_ptr<juce::AudioFormatWriter> (juce::WavAudioFormat().createWriterFor (
                file.createOutputStream().release(), 48000.0, 1, 24, {}, 0)))
            writer->writeFromAudioSampleBuffer (response, 0, 64);
    };

    // A remembered response whose file has gone.
    auto& missing = page->newProcessor();
    const auto gone = appDir().getChildFile ("gallery-gone.wav");
    writeResponse (gone);
    missing.loadImpulseFromFile (gone);
    gone.deleteFile();
    auto& warned = page->showPanel (missing, { 960, 620 }, "the remembered response file is gone", false, true);
    warned.createComponentSnapshot (warned.getLocalBounds()); // the first paint clears the picture

    // Feedback: the alert over the panel, the meter glowing.
    auto& feedback = page->newProcessor();
    feedback.feedbackDetected = 1;
    auto& alerted = page->showPanel (feedback, { 16, 1160 }, "feedback detected", true, false);
    alerted.getFeedbackAlert().timerCallback();
    alerted.createComponentSnapshot (alerted.getLocalBounds()); // the first paint puts the glow on

    auto editor = std::unique_ptr<juce::Component> (feedback.getConvolution().createNativeUI());
    page->show (std::move (editor), { 960, 1160, 300, 120 }, "convolution stage editor: 300 x 120");

    // A response of the user's own: a sound without an asset, so no space picture.
    auto& own = page->newProcessor();
    auto& ownPanel = page->showPanel (own, { 16, 1700 }, "a response of the user's own (no asset): no space picture", true, false);
    const auto ownResponse = appDir().getChildFile ("gallery-own.wav");
    writeResponse (ownResponse);
    ownPanel.loadImpulseFile (ownResponse);
    ownPanel.refreshUI();
    return page;
}
} // namespace

juce::StringArray productPageNames()
{
    return { "product-panel" };
}

std::unique_ptr<juce::Component> makeProductPage (const juce::String& name, int theme)
{
    if (name == "product-panel") return productPanelPage (theme);
    return nullptr;
}
} // namespace gallery
