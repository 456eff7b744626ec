#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The browser's one-line search field: a label that edits on a single click, shows a placeholder
    while nothing is typed, a magnifier while the text is blank or mentions searching, and a clear
    mark in its right square while a search text stands.

    Threads: message thread only. */
class SearchBox : public juce::Label,
                  private juce::FocusChangeListener
{
public:
    SearchBox (const juce::String& componentName, const juce::String& placeholderText);
    ~SearchBox() override;

    /** A press on the placeholder blanks it to one space; a press in the right square clears the
        text, which brings the placeholder back and tells the listeners. Editing opens on release.
        A press also makes the box's window take the system's keyboard focus when it lacks it (a
        plug-in window inside a host's), and so does the editor as it opens. */
    void mouseDown (const juce::MouseEvent&) override;

    void paint (juce::Graphics&) override;

    const juce::String placeholder;

    /** The square at the right end that clears the text. */
    juce::Rectangle<int> getClearArea() const noexcept;

    /** Whether paint shows the magnifier and "Search" rather than the text and the clear mark. */
    bool showsMagnifier() const;

    /** Return and Escape close the editor as a label's do, and the box keeps the keyboard focus:
        with the focus gone nowhere, the floating panel around a browser would take the user's
        leaving for real and pop out of its overlay. */
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

protected:
    void textWasChanged() override;
    void editorShown (juce::TextEditor*) override;

private:
    void globalFocusChanged (juce::Component*) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};

