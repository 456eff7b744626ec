/*
 * Fetches icons by asking a look and feel whether it is also an IconSource. The overloads differ
 * only in whose look and feel they ask.
 */
#include "core/Theme.h"

namespace
{
const juce::DrawablePath* iconOf (const juce::LookAndFeel& lookAndFeel, Icon icon)
{
    // A look and feel without icons fails this cast, so callers must expect nullptr.
    if (auto* source = dynamic_cast<const IconSource*> (&lookAndFeel))
        return source->getIcon (static_cast<int> (icon));

    return nullptr;
}
} // namespace

const juce::DrawablePath* findIcon (Icon icon)
{
    return iconOf (juce::LookAndFeel::getDefaultLookAndFeel(), icon);
}

const juce::DrawablePath* findIcon (Icon icon, const juce::Component& component)
{
    return iconOf (component.getLookAndFeel(), icon);
}

juce::Path findIconPath (Icon icon)
{
    const auto* drawable = findIcon (icon);
    return drawable != nullptr ? drawable->getPath() : juce::Path();
}
