#include "editor/SearchBox.h"

#include "ui/Contrast.h"
#include "ui/Frames.h"
#include "ui/OpenEditorKeys.h"
#include "ui/Style.h"

namespace
{
bool isBlank (const juce::String& text)
{
    return text.trimCharactersAtStart (" ").isEmpty();
}

/** Makes the window of c take the system's keyboard focus when it lacks it. Inside a host's window
    the framework asks for it only when the focus moves between its own components, so a host that
    took the focus back (or never passed it on) would leave a caret that receives nothing. */
void claimSystemKeyFocus (juce::Component& c)
{
    if (auto* peer = c.getPeer(); peer != nullptr && c.isShowing() && ! peer->isFocused())
        peer->grabFocus();
}
} // namespace

SearchBox::SearchBox (const juce::String& componentName, const juce::String& placeholderText)
    : juce::Label (componentName), placeholder (placeholderText)
{
    setJustificationType (juce::Justification::centred);
    setEditable (true, false, false);
    setBorderSize ({ 4, 4, 4, 4 });
    setColour (juce::Label::textColourId, findColour (StyleSheet::textColorId));
    setText (placeholder, juce::dontSendNotification);
    setWantsKeyboardFocus (true);
    addKeyListener (&openEditorKeys());
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

SearchBox::~SearchBox()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

juce::Rectangle<int> SearchBox::getClearArea() const noexcept
{
    return { getWidth() - getHeight(), 0, getHeight(), getHeight() };
}

bool SearchBox::showsMagnifier() const
{
    const auto text = getText();
    return text.containsIgnoreCase ("Search") || isBlank (text);
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    claimSystemKeyFocus (*this);

    if (getText() == placeholder)
        setText (" ", juce::dontSendNotification);

    if (e.x > getWidth() - getHeight())
        setText ({}, juce::sendNotification);

    juce::Label::mouseDown (e);
}

void SearchBox::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    const juce::Component::SafePointer<SearchBox> self (this);
    juce::Label::textEditorReturnKeyPressed (editor);

    if (self != nullptr && isShowing())
        grabKeyboardFocus();
}

void SearchBox::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    const juce::Component::SafePointer<SearchBox> self (this);
    juce::Label::textEditorEscapeKeyPressed (editor);

    if (self != nullptr && isShowing())
        grabKeyboardFocus();
}

void SearchBox::textWasChanged()
{
    if (getText().isEmpty())
        setText (placeholder, juce::sendNotification);
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;

    claimSystemKeyFocus (*editor);

    // The press that clears the box leaves the placeholder as its text and opens the editor on its
    // release: the editor starts blank instead of holding the placeholder selected. The box keeps
    // the placeholder until the editor closes, so no empty text reaches the listeners.
    if (getText() == placeholder)
        editor->setText ({}, false);

    editor->setColour (juce::TextEditor::backgroundColourId, findColour (StyleSheet::backgroundColorId));
    editor->setColour (juce::TextEditor::textColourId, findColour (juce::Label::textWhenEditingColourId));
    juce::Label::editorShown (editor);
}

void SearchBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto textColour = findColour (StyleSheet::textColorId);
    setColour (juce::Label::textWhenEditingColourId, textColour);

    const auto font = getFont();

    if (! isBeingEdited())
    {
        g.setColour (textColour.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
        g.setFont (font);
        const auto inside = getBorderSize().subtractedFrom (getLocalBounds());
        g.drawFittedText (getText(), inside, juce::Justification::centred,
                          juce::jmax (1, (int) ((float) inside.getHeight() / font.getHeight())),
                          getMinimumHorizontalScale());
    }

    const auto shade = findColour (StyleSheet::shadeColorId);
    g.fillAll (shade);
    g.setColour (Contrast::textOn (findColour (StyleSheet::backgroundColorId).withBrightness (0.8f), { shade }));
    g.setFont (font);

    const juce::Rectangle<int> textArea (4, 2, w - 8, h - 4);

    if (showsMagnifier())
    {
        if (const auto* icon = findIcon (Icon::magnifier, *this))
        {
            const float side = (float) (h - 10);
            const juce::Rectangle<float> square ((float) w - side - 5.0f, 5.0f, side, side);
            const auto& path = icon->getPath();

            if (side > 0.0f && ! path.isEmpty())
                g.strokePath (path, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved),
                              path.getTransformToScaleToFit (square, true));
        }

        g.drawText ("Search", textArea, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (getText(), textArea, juce::Justification::centredLeft, true);
        g.setColour (Contrast::textOn (juce::Colours::darkred.interpolatedWith (juce::Colours::darkgrey, 0.66f), { shade }));
        g.setFont (themeFont ((float) juce::jmax (1, h - 4)));
        g.drawText ("X", getClearArea(), juce::Justification::centred, false);
    }

    drawGradientFrame (g, *this);
}
