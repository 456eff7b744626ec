#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace gallery
{
/** The pages of the parameter buttons, the drop-down lists and the range editor. */
juce::StringArray widgetPageNames();

/** One of those pages in the current theme; null for another name. */
std::unique_ptr<juce::Component> makeWidgetPage (const juce::String& name, int theme);
} // namespace gallery
