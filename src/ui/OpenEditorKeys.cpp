/*
 * Forwards a key press that reaches a label to the label's open text editor, by direct call or
 * through one shared, stateless key listener.
 */
#include "ui/OpenEditorKeys.h"

bool passKeyToOpenEditor (juce::Label& label, const juce::KeyPress& key)
{
    auto* editor = label.getCurrentTextEditor();

    if (editor == nullptr || ! editor->isShowing() || editor->hasKeyboardFocus (true))
        return false;

    // Taking the focus can run callbacks that close and delete the editor, so it is checked again
    // before it gets the key.
    const juce::Component::SafePointer<juce::TextEditor> safeEditor (editor);
    editor->grabKeyboardFocus();

    return safeEditor != nullptr && safeEditor->keyPressed (key);
}

namespace
{
struct OpenEditorKeyListener final : juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override
    {
        auto* label = dynamic_cast<juce::Label*> (originatingComponent);
        return label != nullptr && passKeyToOpenEditor (*label, key);
    }
};
} // namespace

juce::KeyListener& openEditorKeys()
{
    static OpenEditorKeyListener listener;
    return listener;
}
