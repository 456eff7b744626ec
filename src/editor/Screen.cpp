#include "editor/Screen.h"

#include "ui/DisplayArea.h"

Screen::Screen (juce::Component* contentToShow, std::function<void (juce::Component*)> closeFunction)
    : content (contentToShow), onClose (std::move (closeFunction))
{
    setOpaque (false);

    setBounds (monitorAreaAt ({}));

    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setVisible (true);

    if (content != nullptr)
        content->addComponentListener (this);
}

Screen::~Screen()
{
    if (content != nullptr)
        content->removeComponentListener (this);
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.5f));
}

void Screen::mouseDown (const juce::MouseEvent&)
{
    close();
}

void Screen::componentBeingDeleted (juce::Component&)
{
    content = nullptr;
    close();
}

void Screen::close()
{
    if (closing)
        return;

    closing = true;
    juce::Component* window = content.getComponent();

    if (window != nullptr)
        window->removeComponentListener (this);

    if (onClose)
        onClose (window);

    // Deleting ourselves from inside a mouse or listener callback is unsafe: leave it to the loop.
    juce::Component::SafePointer<Screen> self (this);
    juce::MessageManager::callAsync ([self, window] {
        juce::Component::SafePointer<juce::Component> owned (window);
        delete owned.getComponent();
        delete self.getComponent();
    });
}
