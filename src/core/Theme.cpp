#include "core/Theme.h"

const juce::DrawablePath* findIcon (Icon icon)
{
    if (auto* source = dynamic_cast<const IconSource*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return source->getIcon (static_cast<int> (icon));

    return nullptr;
}

juce::Path findIconPath (Icon icon)
{
    const auto* drawable = findIcon (icon);
    return drawable != nullptr ? drawable->getPath() : juce::Path();
}
