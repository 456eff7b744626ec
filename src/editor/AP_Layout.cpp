/*
 * Builds the toolbar, its two strips and the product panel, and keeps the layout's size wrapped
 * around that panel. The constructor makes the widgets and ends in setSize(), which runs
 * resized(). From then on the two toggles, new meters and size changes of the panel or the
 * favourites bar all lead back to resized(), which decides what shows from the toggle states,
 * toolbarVisible and miniView. On a separate path, poll() compares the processor's parameters with
 * statusCode and asks for a repaint, and paintOverChildren() then draws the status over the
 * finished children. The processor is held weakly, so it is fetched and tested again at each use.
 */
#include "editor/AP_Layout.h"

#include "core/InternalPlugin.h"
#include "editor/PresetQuickLaunch.h"
#include "editor/StatusWidgets.h"
#include "modulation_ui/ModControllerUI.h"
#include "ui/LevelIndicators.h"
#include "ui/ML_buttons.h"
#include "services/API_Adaptor.h"
#include "ui/PresetsComboBox.h"
#include "ui/ShowingPoll.h"

namespace
{
constexpr int toolbarY = 2, toolbarButton = 21, presetBoxWidth = 100;
constexpr int statusPollMs = 100;

// Gives the button the same picture for its normal and its toggled-on state; an icon that is not
// found leaves the button as it was.
void setIcon (juce::DrawableButton& button, Icon icon)
{
    if (const auto* image = findIcon (icon))
        button.setImages (image, nullptr, nullptr, nullptr, image);
}

// A hollow five-pointed star: the fill is transparent, so the yellow stroke alone shows. Its
// points reach 10 units from the centre at (10, 10) and its notches 5.
std::unique_ptr<juce::Drawable> makeStar()
{
    juce::Path star;
    star.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f, 0.0f);

    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (star);
    drawable->setFill (juce::Colours::transparentBlack);
    drawable->setStrokeFill (juce::Colours::yellow);
    drawable->setStrokeType (juce::PathStrokeType (2.0f));
    return drawable;
}
} // namespace

// If shown is null or not an InternalPlugin, processor stays null and the Enabled and Live buttons
// are not made, so code that uses those two must test them. The load meter, preset box, modulation
// row and favourites bar are made in either case, and resized() relies on that.
AP_Layout::AP_Layout (juce::Component* panelToOwn, juce::AudioPluginInstance* shown)
    : panel (panelToOwn), processor (dynamic_cast<InternalPlugin*> (shown))
{
    auto* p = processor.get();

    modRow = std::make_unique<ModRow> (p);
    notices = std::make_unique<NotificationScreen> (p);
    addChildComponent (*notices);

    if (p != nullptr)
    {
        enabledButton = std::make_unique<ML_Button> (&p->getEnabledParam());
        addAndMakeVisible (*enabledButton);

        // Switching the plug-in off greys the panel out.
        enabledButton->onClick = [this]
        {
            // The click can come after the processor has gone, so the weak reference is read anew
            // here instead of capturing p.
            if (auto* owner = processor.get(); owner != nullptr && panel != nullptr)
                panel->setEnabled (owner->getEnabledParam().getValue() != 0.0f);
        };

        liveButton = std::make_unique<ML_Button> (&p->getLiveParam());
        addAndMakeVisible (*liveButton);
    }

    addAndMakeVisible (automationToggle);
    automationToggle.setClickingTogglesState (true);
    setIcon (automationToggle, Icon::chart);
    automationToggle.setColour (juce::TextButton::buttonOnColourId, juce::Colours::purple);
    automationToggle.setColour (juce::TextButton::textColourOffId, juce::Colours::purple);
    automationToggle.setColour (juce::TextButton::textColourOnId, juce::Colours::purple.withMultipliedLightness (2.0f));
    // The button has already flipped its toggle state when onClick runs, so resized() reads the
    // new state and shows or hides the row.
    automationToggle.onClick = [this] { resized(); };
    automationToggle.setTooltip ("Automation & Mods");
    addAndMakeVisible (*modRow);

    cpuMeter = std::make_unique<CPU_Monitor> (p);
    addAndMakeVisible (*cpuMeter);
    addChildComponent (metronome);

    setTooltipsActive (true);

    // setImages() copies the drawable, so the star may go when the constructor ends.
    const auto star = makeStar();
    addAndMakeVisible (favouritesToggle);
    favouritesToggle.setClickingTogglesState (true);
    favouritesToggle.setImages (star.get());
    favouritesToggle.onClick = [this] { resized(); };

    favouritesBar = std::make_unique<PresetQuickLaunch> (p);
    addChildComponent (*favouritesBar);
    // Both open, the row covers the bar: it lies in front, so the bar never hides the tiles.
    favouritesBar->toBehind (modRow.get());
    setRepaintsOnMouseActivity (true);

    if (panel != nullptr)
        addAndMakeVisible (*panel);
    setWantsKeyboardFocus (false);

    presetBox = std::make_unique<PresetsComboBox> (shown);
    addAndMakeVisible (*presetBox);

    addAndMakeVisible (nextButton);
    nextButton.setButtonText (">");
    nextButton.addListener (this);
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextButton.setTooltip ("Next Preset");
    nextButton.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (previousButton);
    previousButton.setButtonText ("<");
    previousButton.addListener (this);
    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    previousButton.setTooltip ("Previous Preset");
    previousButton.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (saveButton);
    saveButton.addListener (this);
    setIcon (saveButton, Icon::folderPlus);
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setTooltip ("Save preset");
    saveButton.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (refreshButton);
    setIcon (refreshButton, Icon::cycle);
    refreshButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
    refreshButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    refreshButton.setWantsKeyboardFocus (false);
    refreshButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    refreshButton.setTooltip ("Refresh\nRefresh this preset from the server");
    refreshButton.onClick = [this]
    {
        if (auto* owner = processor.get())
            owner->refreshPreset();
    };

    addAndMakeVisible (menuButton);
    menuButton.addListener (this);
    setIcon (menuButton, Icon::menu);
    menuButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold.withAlpha (0.0f));
    menuButton.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (browseButton);
    browseButton.addListener (this);
    setIcon (browseButton, Icon::magnifier);
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setTooltip ("Browse presets");
    browseButton.setToggleState (true, juce::dontSendNotification);

    // The debug button is set up here but not added as a child; resized() adds it once the shared
    // debug view is on.
    debugButton.addListener (this);
    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::orange);

    setToolbarVisible (true);

    if (p != nullptr)
        p->addListener (this);

    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    ShowingPoll::add (*this, [this] { poll(); }, ShowingPoll::ticksFor (statusPollMs));

    // The panel's size is taken once, here, and resized() keeps restoring it. A 200 x 150 panel,
    // or none at all, gives 300 x 200. setSize() calls resized() at once, which uses the widgets
    // without null tests, so it has to come after all of them are made.
    const auto panelWidth = panel != nullptr ? panel->getWidth() : 0;
    const auto panelHeight = panel != nullptr ? panel->getHeight() : 0;
    panelSize = { (float) juce::jmax (panelWidth, 300), (float) juce::jmax (panelHeight, 200) };
    setSize ((int) panelSize.x, (int) panelSize.y);
}

// Can be called repeatedly with the same value: a window that exists is kept, and letting go of a
// missing one does nothing. The null parent puts the tips in a desktop window of their own, shown
// after 700 ms.
void AP_Layout::setTooltipsActive (bool active)
{
    if (! active)
    {
        tooltipWindow.reset();
        return;
    }

    if (tooltipWindow != nullptr)
        return;

    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    tooltipWindow->setWantsKeyboardFocus (false);
    tooltipWindow->setOpaque (false);
}

AP_Layout::~AP_Layout()
{
    // Polling stops first, because poll() uses the notice box that is deleted further down.
    ShowingPoll::remove (*this);

    // The colour chooser deletes itself once it loses the focus; with the layout it goes at once.
    delete colourChooser.getComponent();

    // The processor may have gone before the layout; then there is no listener left to remove.
    if (auto* p = processor.get())
        p->removeListener (this);

    tooltipWindow.reset();
    presetBox.reset();
    // The array holds bare pointers to the meters, so it is emptied before they are deleted.
    toolbarItems.clear();
    favouritesBar.reset();
    modRow.reset();
    outputMeter.reset();
    inputMeter.reset();
    liveButton.reset();
    enabledButton.reset();
    cpuMeter.reset();
    notices.reset();
    panel.reset();
}

InternalPlugin* AP_Layout::getProcessor() const noexcept
{
    return processor.get();
}

// The controls that hide together. The menu button is not among them, so the menu stays reachable
// with the toolbar hidden. The pointers are borrowed, and the preset box may be null.
juce::Array<juce::Component*> AP_Layout::presetControls()
{
    return { presetBox.get(), &nextButton, &previousButton, &refreshButton, &browseButton, &saveButton, &favouritesToggle };
}

// Changes what shows without touching toolbarVisible, so resized() can hide the controls for the
// mini view and bring them back later as the caller last wanted them.
void AP_Layout::applyToolbarVisibility (bool shouldBeVisible)
{
    for (auto* c : presetControls())
        if (c != nullptr)
            c->setVisible (shouldBeVisible);
}

void AP_Layout::setToolbarVisible (bool shouldBeVisible)
{
    toolbarVisible = shouldBeVisible;
    applyToolbarVisibility (shouldBeVisible);
}

// Affects the button alone: a modulation row that is open stays open, since resized() goes by the
// toggle's state and not by its visibility.
void AP_Layout::showRecMods (bool shouldShow)
{
    automationToggle.setVisible (shouldShow);
}

// Asking again for a meter that exists does nothing, and false does not remove one. With both
// requested, the input meter is appended first and so stands to the left.
void AP_Layout::showAudioLevels (bool input, bool output)
{
    auto* p = processor.get();

    if (p == nullptr)
        return;

    // Fills the given member, which keeps ownership, and appends a bare pointer to toolbarItems.
    // The width of 7 set here is the one resized() advances by; the height is replaced there by
    // the toolbar's.
    const auto add = [this] (std::unique_ptr<AudioLevelIndicator>& meter, AudioNode& node, const juce::String& name)
    {
        meter = std::make_unique<AudioLevelIndicator> (&node, name);
        meter->setSize (7, 20);
        addAndMakeVisible (*meter);
        toolbarItems.add (meter.get());
        resized();
    };

    // One DisplayUse serves both meters, so a later call for the second meter reuses it.
    if ((input || output) && meterUse == nullptr)
        meterUse = std::make_unique<DisplayUse> (p);

    if (input && inputMeter == nullptr)
        add (inputMeter, p->getInputNode(), "In");

    if (output && outputMeter == nullptr)
        add (outputMeter, p->getOutputNode(), "Out");
}

// The switch lives in data shared between layouts; another layout picks up the change at its next
// resized(). The panel is told directly because its bounds may not change, and then setBounds()
// would not call its resized().
void AP_Layout::toggleDebugUI()
{
    sharedData->debugView = ! sharedData->debugView.load();

    if (panel != nullptr)
        panel->resized();

    resized();
}

// Needs a parent: without one, getParentWidth() and getParentHeight() would give the monitor's
// size. resized() tests for that before calling.
void AP_Layout::resized_mini()
{
    if (panel == nullptr)
        return;

    panel->setBounds (0, 0, getParentWidth(), getParentHeight());
    panel->toFront (false);
}

void AP_Layout::resized()
{
    // miniView is a plain public flag that the editor sets before it calls resized(), so
    // visibility is worked out again on each pass.
    applyToolbarVisibility (toolbarVisible && ! miniView);

    if (miniView)
    {
        if (panel != nullptr && getParentComponent() != nullptr)
            resized_mini();
        return;
    }

    const int w = getWidth();
    const juce::Rectangle<int> button (0, toolbarY, toolbarButton, toolbarButton);

    if (enabledButton != nullptr)
        enabledButton->setBounds (button.withX (4));
    if (liveButton != nullptr)
        liveButton->setBounds (button.withX (25));

    automationToggle.setBounds (button.withX (25 + toolbarButton + 16));

    // The meters follow the automation toggle, which spans x 62 to 83: the first starts at 91 and,
    // being 7 wide, puts the second at 98.
    int x = automationToggle.getRight() + 8;
    for (auto* item : toolbarItems)
    {
        item->setBounds (x, toolbarY, item->getWidth(), toolbarButton);
        x += item->getWidth();
    }

    menuButton.setBounds (button.withX (w - 25));
    cpuMeter->setBounds (menuButton.getX() - 50, 5, 50, 15);

    if (metronome.isVisible())
        metronome.setBounds (cpuMeter->getX() - 130, toolbarY, 130, toolbarButton);

    // The preset box is centred and its neighbours are chained from its edges, so their order here
    // matters. At w = 648 the box spans 274 to 374, with previous at 253, next at 374, browse at
    // 399, save at 420, refresh at 441 and the favourites toggle at 470.
    presetBox->setBounds (w / 2 - presetBoxWidth / 2, toolbarY, presetBoxWidth, toolbarButton);
    previousButton.setBounds (button.withX (presetBox->getX() - toolbarButton));
    nextButton.setBounds (button.withX (presetBox->getRight()));
    browseButton.setBounds (button.withX (nextButton.getRight() + 4));
    saveButton.setBounds (button.withX (browseButton.getRight()));
    refreshButton.setBounds (button.withX (saveButton.getRight()));
    favouritesToggle.setBounds (button.withX (refreshButton.getRight() + 8));

    debugButton.setBounds (w - 40, 30, 35, toolbarButton);
    debugButton.setAlwaysOnTop (true);

    if (sharedData->debugView.load())
    {
        addAndMakeVisible (debugButton);

        if (panel != nullptr)
            panel->resized();
    }

    favouritesBar->setBounds (4, 25, w - 8, 35);
    favouritesBar->setVisible (favouritesToggle.getToggleState());
    modRow->setBounds (4, 29, w - 8, 135);
    modRow->setVisible (automationToggle.getToggleState());

    // The panel starts at 25 with no strip open, at 25 + 35 + 2 = 62 under the favourites bar and
    // at 29 + 135 + 4 = 168 under the modulation row. With both open the later test wins, which
    // gives 168.
    int top = 25;
    if (favouritesBar->isVisible())
        top = favouritesBar->getBottom() + 2;
    if (modRow->isVisible())
        top = modRow->getBottom() + 4;

    if (panel == nullptr)
        return;

    // Uses the size stored at construction, so outside the mini view a panel that resizes itself
    // is put back to it.
    panel->setBounds (4, top, (int) panelSize.x, (int) panelSize.y);

    const int newHeight = panel->getBottom() + 4, newWidth = panel->getWidth() + 8;

    // setSize() runs resized() again, and the comparison ends the recursion. A 640 x 400 panel
    // with no strip open needs 648 x 429; the second pass gets the same numbers and stops. The
    // change also reaches AP_Editor::childBoundsChanged(), which fits the window to it.
    if (newHeight != getHeight() || newWidth != getWidth())
        setSize (newWidth, newHeight);
}

// resized() moves these two children itself and so comes back here; this settles because
// setBounds() with unchanged bounds sends no notice.
void AP_Layout::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && (child == panel.get() || child == favouritesBar.get()))
        resized();
}

void AP_Layout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}

juce::Colour AP_Layout::getStatusColour() const
{
    const auto* p = processor.get();

    if (p == nullptr)
        return juce::Colours::transparentBlack;

    auto* plugin = const_cast<InternalPlugin*> (p);
    auto& live = plugin->getLiveParam();
    auto& enabled = plugin->getEnabledParam();

    // Live wins over a plug-in switched off: it is what the user hears.
    if (live.getValue() != 0.0f)
        return live.getParam()->getColor();
    if (enabled.getValue() == 0.0f)
        return enabled.getParam()->getColor();
    return juce::Colours::transparentBlack;
}

// In layout coordinates, with the buttons at x 4 and 25, Live gives 46 x 25 at (2, 0) and a
// disabled plug-in 25 x 25 at the same place. Empty means there is nothing to outline.
juce::Rectangle<int> AP_Layout::getStatusOutline() const
{
    auto* p = processor.get();

    if (p == nullptr || enabledButton == nullptr || liveButton == nullptr)
        return {};

    juce::Rectangle<int> outline;

    if (p->getLiveParam().getValue() != 0.0f)
        outline = enabledButton->getBounds().withRight (liveButton->getRight());
    else if (p->getEnabledParam().getValue() == 0.0f)
        outline = enabledButton->getBounds();
    else
        return {};

    return outline.expanded (2);
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    auto* p = processor.get();

    if (p == nullptr || liveButton == nullptr)
        return;

    const int w = getWidth();

    // Drawn after the children, so the shade lies over the panel and the open strips; it starts at
    // y 24 and leaves the toolbar row clear.
    if (p->getEnabledParam().getValue() == 0.0f)
    {
        g.setColour (findColour (StyleSheet::shadeColorId).withAlpha (0.33f));
        g.fillRect (0, 24, w, getHeight() - 24);
    }

    const auto c = getStatusColour();
    const int y0 = liveButton->getBottom() + 1;
    // The gradient runs from y 0 but only its tail fills the strip. With y0 = 24 it ends at 34 and
    // its full-colour stops fall at 17 and 23.8, so the strip starts at nearly full colour and
    // fades out downwards. In the normal status c is transparent, and the faint stop at y 0 lies
    // outside the strip, so nothing shows.
    juce::ColourGradient strip (c.withAlpha (0.25f), 0.0f, 0.0f, c.withAlpha (0.0f), 0.0f, (float) (y0 + 10), false);
    strip.addColour (0.5, c);
    strip.addColour (0.7, c);
    g.setGradientFill (strip);
    g.fillRect (0, y0, w, 10);

    // The gradient is still the current fill, so the outline is fainter at its top edge and
    // reaches the full colour at y 17.
    if (const auto outline = getStatusOutline(); ! outline.isEmpty())
        g.drawRoundedRectangle (outline.toFloat(), 8.0f, 2.25f);
}

void AP_Layout::poll()
{
    auto* p = processor.get();

    if (p == nullptr)
        return;

    // Comes before the status tests, which return early when nothing has changed.
    notices->poll();

    const bool live = p->getLiveParam().getParamValue() == 1.0f;
    const bool disabled = p->getEnabledParam().getParamValue() == 0.0f;
    const bool recording = p->isRecordingMods();
    // Painting reads the parameters itself; the code serves here to tell when a repaint is due. If
    // the plug-in is just switched off, the status goes from 0 to 1 and one repaint follows; at
    // the next poll no branch matches and the method returns.
    int code = statusCode;

    if (live && statusCode != 2)
        code = 2;
    else if (disabled && statusCode != 1)
        code = 1;
    else if (recording && statusCode != 3)
        code = 3;
    else if (! live && ! disabled && ! recording && statusCode != 0)
        code = 0;
    else
        return;

    statusCode = code;
    repaint();
}

// Menu, save and browse are passed on without a processor test here, while next and previous do
// nothing once the processor is gone. Refresh and the two toggles use onClick instead.
void AP_Layout::buttonClicked (juce::Button* button)
{
    if (button == &menuButton)
        showEditorMenu();
    else if (button == &saveButton)
        openSavePanel();
    else if (button == &browseButton)
        openPresetBrowser();
    else if (auto* p = processor.get())
    {
        if (button == &nextButton)
            p->nextPreset();
        else if (button == &previousButton)
            p->prevPreset();
    }

    repaint();
}
