#include "editor/AP_Editor.h"

#include "core/InternalPlugin.h"
#include "editor/ParamMenuActions.h"
#include "ui/DisplayArea.h"
#include "ui/ShowingPoll.h"
#include "ui/Style.h"
#include "ui/WindowFrames.h"

#include <utility>

namespace
{
/** A stored seed colour is only ever the eight hex digits Colour::toString writes; anything else
    (a damaged settings file) would rebuild the theme from transparent black. */
bool isColourText (const juce::String& text)
{
    return text.length() == 8 && text.containsOnly ("0123456789abcdefABCDEF");
}

StyleSheet* defaultStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

constexpr int margin = 12;
} // namespace

AP_Editor::AP_Editor (juce::Component* panel, juce::AudioPluginInstance* shown)
    : juce::AudioProcessorEditor (shown), layout (panel, shown), processor (dynamic_cast<InternalPlugin*> (shown))
{
    installParamMenuWindows();
    addAndMakeVisible (layout);
    selectSecondRenderingEngine();

    auto* p = getProcessor();

    // The product's settings are shared with every instance's load/save thread: what is needed is read
    // under their lock, and used after it.
    bool hasSettings = false;
    juce::String seed;
    juce::var storedWidth;

    if (p != nullptr)
    {
        const juce::ScopedLock sl (MySharedData::getSettingsLock());

        if (const auto settings = sharedData->getSettingsFor (p->getName()); settings.isValid())
        {
            hasSettings = true;
            seed = settings.getProperty ("UISeedColor", findColour (StyleSheet::baseColorId).toString()).toString();
            storedWidth = settings.getProperty ("width");
        }
    }

    if (p != nullptr && p->isMasterProcessor())
    {
        if (hasSettings)
        {
            if (auto* sheet = defaultStyleSheet(); sheet != nullptr && isColourText (seed))
            {
                sheet->buildColors (juce::Colour::fromString (seed));
                getTopLevelComponent()->sendLookAndFeelChange();
            }
        }

        addChildComponent (debugToggle);
        debugToggle.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
        debugToggle.setColour (StyleSheet::edgeColorId, juce::Colours::green);
        debugToggle.setClickingTogglesState (true);
        debugToggle.setToggleState (false, juce::dontSendNotification);
    }

    if (layout.getWidth() < 300)
        layout.setSize (300, layout.getHeight());
    if (layout.getHeight() < 200)
        layout.setSize (layout.getWidth(), 200);

    const bool miniview = panel != nullptr && (bool) panel->getProperties().getWithDefault ("miniview", false);
    const double w = layout.getWidth(), h = layout.getHeight();
    const double ratio = w / h;
    const int maxWidth = (int) (2.5 * w), maxHeight = (int) (2.5 * h);

    setResizable (true, true);
    if (miniview)
        setResizeLimits ((int) (0.25 * w), (int) (0.25 * h), maxWidth, maxHeight);
    else
        setResizeLimits ((int) w, (int) h, maxWidth, maxHeight);
    getConstrainer()->setFixedAspectRatio (ratio);

    // A stored width of 0 or less (or no number at all) counts as none: the window would open, and
    // be stored again, at 0 x 0. A larger one than the limits allow opens at the largest size.
    const int panelWidth = (int) layout.getPanelSize().x;
    int width = ! storedWidth.isVoid() ? (int) storedWidth : panelWidth;

    if (width <= 0)
        width = panelWidth;

    width = juce::jmin (width, maxWidth);
    setSize (width, (int) (width / ratio));

    // Without a display there is no monitor to fit: the rule is left out.
    if (const int tallest = tallestMonitorHeight(); tallest > 0 && getHeight() > tallest)
        setSize ((int) (0.95 * tallest * ratio), (int) (0.95 * tallest));

    layout.resized();

    addMouseListener (this, true);
    ShowingPoll::add (*this, [this] { poll(); }, ShowingPoll::ticksFor (windowPollMs));
}

AP_Editor::~AP_Editor()
{
    ShowingPoll::remove (*this);

    // The windows opened from the editor go with it, floating or not: none is left on the screen
    // by a host that closes the editor while one is open.
    if (auto* p = getProcessor())
        p->closeWindows();

    if (auto* p = getProcessor(); p != nullptr && isHiddenByHost())
        p->setEditorHiddenByHost (false);

    removeMouseListener (this);

    if (auto* p = getProcessor())
    {
        const juce::ScopedLock sl (MySharedData::getSettingsLock());

        if (auto settings = sharedData->getSettingsFor (p->getName()); settings.isValid())
        {
            auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
            const auto* sheet = defaultStyleSheet();
            settings.setProperty ("UISeedColor", lookAndFeel.findColour (StyleSheet::baseColorId).toString(), nullptr);
            settings.setProperty ("contrast", sheet != nullptr ? sheet->contrast : 0.0f, nullptr);
            settings.setProperty ("sat", sheet != nullptr ? sheet->sat : 0.0f, nullptr);
            settings.setProperty ("width", getWidth(), nullptr);
            settings.setProperty ("height", getHeight(), nullptr);
        }
    }
}

InternalPlugin* AP_Editor::getProcessor() const noexcept
{
    return processor.get();
}

//==============================================================================
void AP_Editor::resized()
{
    if (auto* constrainer = getConstrainer(); constrainer != nullptr && layout.getHeight() > 0)
        constrainer->setFixedAspectRatio ((double) layout.getWidth() / (double) layout.getHeight());

    const auto* panel = layout.getPanel();
    const float scale = (float) (getWidth() - margin) / layout.getPanelSize().x;

    if (scale >= 1.0f)
    {
        layout.miniView = false;
        layout.setTransform (juce::AffineTransform::scale (scale));
        layout.resized();

        const int target = (int) ((float) (layout.getY() + layout.getHeight()) * scale + 4.0f);

        if (target != getHeight())
        {
            setSize (getWidth(), target);

            // A host's plug-in wrapper ignores size changes made while it resizes the editor itself
            // (it held the window to the constrainer's ratio): the timer tells it afterwards.
            containerSizePending = true;
        }
    }
    else if (panel != nullptr && (bool) panel->getProperties().getWithDefault ("miniview", false))
    {
        layout.miniView = true;
        layout.setTransform ({});
        layout.resized();
    }
    else
    {
        // The window does not shrink below the unscaled layout.
        layout.setTransform ({});
        layout.resized();
        setSize (layout.getWidth(), layout.getHeight());
    }

    if (sharedData->debugView.load() && debugToggle.getParentComponent() == this)
    {
        debugToggle.setBounds (15, 40, 60, 30);
        debugToggle.setVisible (true);
        debugToggle.toFront (false);
    }
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child == &layout)
        resized();
}

//==============================================================================
float AP_Editor::rimAlpha (int w) noexcept
{
    if (w < 500)
        return 0.0f;
    if (w < 800)
        return (float) (w - 500) * 0.5f / 300.0f;
    return 0.2f;
}

void AP_Editor::paintOverChildren (juce::Graphics& g)
{
    const auto& texture = sharedData->getTexture (MySharedData::greyNoiseTexture);

    // The glow's centre moves half of the way from the editor's centre towards its monitor's.
    const auto bounds = getBounds();
    const auto monitor = monitorAreaFor (*this);
    const auto screen = getScreenBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    const juce::Point<float> centre (
        (float) (x + w / 2) + (float) ((monitor.getX() + monitor.getWidth() / 2) - (screen.getX() + screen.getWidth() / 2)) * 0.5f,
        (float) (y + h / 2) + (float) ((monitor.getY() + monitor.getHeight() / 2) - (screen.getY() + screen.getHeight() / 2)) * 0.5f);
    const auto rim = centre + juce::Point<float> ((float) (x + w / 2), (float) (y + h / 2));
    const auto base = findColour (StyleSheet::backgroundColorId);

    // Every repaint anywhere in the editor ends here: the layer is drawn once and then only laid over.
    overlay.paint (g, w, h,
                   { centre.x, centre.y, rim.x, rim.y, base.getFloatRed(), base.getFloatGreen(), base.getFloatBlue(),
                     base.getFloatAlpha(), texture.isValid() ? 1.0f : 0.0f },
                   [&] (juce::Graphics& layer)
                   {
                       if (texture.isValid())
                       {
                           layer.setTiledImageFill (texture, 0, 0, 0.01f);
                           layer.fillAll();
                       }

                       juce::ColourGradient glow (juce::Colours::white.withAlpha (0.05f), centre,
                                                  base.withAlpha (rimAlpha (w)).withMultipliedBrightness (0.75f).withRotatedHue (0.05f),
                                                  rim, true);
                       glow.addColour (0.35, juce::Colours::white.withAlpha (0.0f));
                       glow.addColour (0.38, base.withAlpha (0.0f).withRotatedHue (0.05f));
                       layer.setGradientFill (glow);
                       layer.fillAll();
                   });
}

void AP_Editor::poll()
{
    if (std::exchange (containerSizePending, false))
        if (auto* container = getParentComponent(); container != nullptr && container->getLocalBounds() != getBounds().withZeroOrigin())
            container->childBoundsChanged (this);

    const auto position = getTopLevelComponent()->getScreenPosition();

    if (position != lastScreenPosition)
    {
        lastScreenPosition = position;
        repaint();
    }
}

//==============================================================================
void AP_Editor::selectSecondRenderingEngine()
{
    // The second engine is the one the panels are drawn for where a platform offers two; a Linux
    // peer has a single engine and rejects any other index.
    if (auto* peer = getPeer(); peer != nullptr && peer->getAvailableRenderingEngines().size() > 1)
        peer->setCurrentRenderingEngine (1);
}

void AP_Editor::parentHierarchyChanged()
{
    selectSecondRenderingEngine();
    windowShowing.watch (*this);
}

void AP_Editor::windowShownChanged (bool shown)
{
    if (! shown)
        pausedTimers.pause ({ this });
    else if (pausedTimers.isPaused())
        pausedTimers.resume();

    layout.setTooltipsActive (shown);

    // A host that hides the window has closed the editor as far as the user can tell: a window of
    // its own would stay on the screen, and so the dialogs close as they would with the editor.
    if (auto* p = getProcessor(); p != nullptr && ! shown)
        p->closeWindows();

    // The window's frames would still run for the animated views' frame listeners.
    if (auto* peer = getPeer())
        windowframes::setPaused (*peer, ! shown);

    if (auto* p = getProcessor())
        p->setEditorHiddenByHost (! shown);

    ShowingPoll::windowsChanged();
}

void AP_Editor::setRenderer (int engine)
{
    if (engine == -1)
        selectSecondRenderingEngine();
}

//==============================================================================
bool AP_Editor::isLiveMode() const
{
    auto* p = getProcessor();
    return p != nullptr && p->getLiveParam().getParamValue() == 1.0f;
}

// A press on the editor itself reaches it twice (as the component and as its own listener), a press
// on a child once: a second gesture begin or end of the same press is ignored by the parameter.
void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    if (! isLiveMode())
        return;

    if (auto* p = getProcessor())
        p->switchEnabledForLiveMode (true);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    if (! isLiveMode())
        return;

    if (auto* p = getProcessor())
        p->switchEnabledForLiveMode (false);
}
