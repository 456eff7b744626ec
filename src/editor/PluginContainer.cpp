/*
 * Opens hosted plug-in editors in floating windows and draws a resizable themed frame around a
 * component. A lookup either raises a matching listed window or builds one and adds it to the
 * shared list. Every way of closing ends in the window's destructor, which takes it off that list,
 * so the closing loops depend on it. The frame is separate: its size drives the layout of content
 * and corner grip, and its width also tints the painted gradients.
 */
#include "editor/PluginContainer.h"

#include "ui/Style.h"

namespace
{
/** Every open window, in opening order. */
juce::Array<PluginWindow*>& activePluginWindows()
{
    static juce::Array<PluginWindow*> windows;
    return windows;
}

juce::String nameOf (juce::Component* editor)
{
    return editor != nullptr ? editor->getName() : juce::String();
}
} // namespace

//==============================================================================
PluginWindow::PluginWindow (juce::Component* editor, juce::AudioPluginInstance* shown, bool generic)
    : juce::DocumentWindow (nameOf (editor), juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      isGeneric (generic), instance (shown)
{
    setTitleBarHeight (titleBarHeight);
    setContentOwned (editor, true);
    setVisible (true);
    setAlwaysOnTop (true);
    setBroughtToFrontOnMouseClick (true);

    if (editor != nullptr)
        setCentrePosition (editor->getWidth() + 10, editor->getHeight() + 10);

    toFront (true);
}

PluginWindow::~PluginWindow()
{
    // The instance must hear of this while the editor still exists, so it comes before the content
    // is deleted below.
    if (instance != nullptr)
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
            instance->editorBeingDeleted (editor);

    activePluginWindows().removeAllInstancesOf (this);
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    // Requires a window made with new, and nothing may touch its members after this line.
    delete this;
}

PluginWindow* PluginWindow::getWindowFor (juce::AudioPluginInstance* instance, bool useGeneric)
{
    if (instance == nullptr)
        return nullptr;

    auto& windows = activePluginWindows();

    for (int i = windows.size(); --i >= 0;)
    {
        auto* w = windows.getUnchecked (i);
        if (w->instance == instance && w->isGeneric == useGeneric)
        {
            w->toFront (true);
            return w;
        }
    }

    juce::AudioProcessorEditor* editor = nullptr;

    // An editor already open elsewhere is its opener's: the window would delete it a second time.
    if (! useGeneric && instance->hasEditor() && instance->getActiveEditor() == nullptr)
        editor = instance->createEditorIfNeeded();

    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*instance);

    // Must precede the window's construction, which reads the editor's name for its title.
    editor->setName (instance->getName());

    auto* window = new PluginWindow (editor, instance, useGeneric);
    windows.add (window);
    return window;
}

void PluginWindow::closeCurrentlyOpenWindowsFor (juce::AudioProcessor* instance)
{
    auto& windows = activePluginWindows();

    // Deleting a window may delete others: read the list again after each one.
    for (int i = windows.size(); --i >= 0;)
    {
        // If five windows are open and deleting index 4 leaves two, indexes 3 and 2 are skipped
        // and the walk resumes at 1.
        if (i >= windows.size())
            continue;

        if (auto* w = windows.getUnchecked (i); w->instance == instance)
            delete w;
    }
}

void PluginWindow::closeAllCurrentlyOpenWindows()
{
    auto& windows = activePluginWindows();

    // Ends only because each destructor removes its own pointer from the list.
    while (! windows.isEmpty())
        delete windows.getLast();
}

int PluginWindow::getNumOpenWindows()
{
    return activePluginWindows().size();
}

//==============================================================================
PluginContainer::PluginContainer (juce::Component* c) : content (c)
{
    if (c != nullptr)
        addAndMakeVisible (*c);

    setWantsKeyboardFocus (false);
    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    // Added after the content so that it lies on top: the 20-pixel grip reaches 10 pixels past the
    // margin into the content's corner.
    addAndMakeVisible (resizer);

    // Triggers resized(), so both children are in place by now. Content of 400 x 300 gives a frame
    // of 420 x 320.
    if (c != nullptr)
        setSize (c->getWidth() + 2 * margin, c->getHeight() + 2 * margin);
}

void PluginContainer::resized()
{
    const int w = getWidth(), h = getHeight();

    // The pointer turns null once the content's owner deletes it.
    if (content != nullptr)
        content->setBounds (margin, margin, w - 2 * margin, h - 2 * margin);

    resizer.setBounds (w - resizerSize, h - resizerSize, resizerSize, resizerSize);
}

void PluginContainer::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // A width of 300 turns the hue by 0.02, one of 1200 by 0.08.
    const float hueShift = w / 15000.0f;

    const auto background = findColour (StyleSheet::backgroundColorId);
    juce::ColourGradient gradient (background, 0.0f, 0.0f,
                                   background.withMultipliedBrightness (0.75f).withRotatedHue (hueShift), 0.0f, h, false);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const auto edge = findColour (StyleSheet::strongEdgeColorId);
    gradient.clearColours();
    gradient.addColour (0.0, edge);
    gradient.addColour (1.0, edge.withMultipliedBrightness (1.2f).withRotatedHue (hueShift));
    g.setGradientFill (gradient);
    // Insetting by half the 1.5 stroke keeps the outline inside the bounds.
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);
}
