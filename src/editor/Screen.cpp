#include "editor/Screen.h"

#include "ui/DisplayArea.h"

Screen::Screen (juce::Component* contentToShow, std::function<void (juce::Component*)> closeFunction)
    : content (contentToShow), onClose (std::move (closeFunction))
{
    setOpaque (false);

    setBounds (monitorAreaAt ({}));

    if (content != nullptr)
    {
        if (content->getWidth() == 0)
            content->setSize (300, 450);

        addAndMakeVisible (*content);
        content->addComponentListener (this);
        resized();
    }

    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setVisible (true);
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

void Screen::resized()
{
    if (content != nullptr)
        content->setCentrePosition (getLocalBounds().getCentre());
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        close();
}

void Screen::childrenChanged()
{
    if (closing || content == nullptr || content->getParentComponent() == this)
        return;

    // The window went elsewhere (onto the desktop): it is no longer ours to delete.
    content->removeComponentListener (this);
    content = nullptr;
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
