#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace gallery
{
/** The page names, in the order the tool renders them. */
juce::StringArray pageNames();

/** A page drawn in the current default look and feel, sized and ready to snapshot; null for an
    unknown name. */
std::unique_ptr<juce::Component> makePage (const juce::String& name, int theme);

/** The pages of the floating panels, notices, graphs, pictures, meters and the preset selector, and
    one of them by name (null for another name). */
juce::StringArray panelPageNames();
std::unique_ptr<juce::Component> makePanelPage (const juce::String& name, int theme);

/** The pages of the editor shell (layout states, status widgets, overlay), and one of them by name. */
juce::StringArray editorPageNames();
std::unique_ptr<juce::Component> makeEditorPage (const juce::String& name, int theme);

/** The pages of the browser's parts, the hosted-plug-in frame and the windows' placeholders, and
    one of them by name. */
juce::StringArray browserPageNames();
std::unique_ptr<juce::Component> makeBrowserPage (const juce::String& name, int theme);

/** The page of the stand-alone browser window, and it by name. */
juce::StringArray browserWindowPageNames();
std::unique_ptr<juce::Component> makeBrowserWindowPage (const juce::String& name, int theme);
/** The page of the browser's result columns (pack tiles and item rows), and it by name. */
juce::StringArray browserColumnPageNames();
std::unique_ptr<juce::Component> makeBrowserColumnPage (const juce::String& name, int theme);
/** The pages of the product's own panel and its processors' editors, and one of them by name. */
juce::StringArray productPageNames();
std::unique_ptr<juce::Component> makeProductPage (const juce::String& name, int theme);

/** The pages of the compressor's views and the limiter panel, and one of them by name. */
juce::StringArray compressorPageNames();
std::unique_ptr<juce::Component> makeCompressorPage (const juce::String& name, int theme);

/** The pages of the analyser views (spectrum, multiband panel, equaliser graph and editor), and one
    of them by name. */
juce::StringArray analyserPageNames();
std::unique_ptr<juce::Component> makeAnalyserPage (const juce::String& name, int theme);
/** The pages of the account window, the sign-in panel and the news, and one of them by name. */
juce::StringArray accountPageNames();
std::unique_ptr<juce::Component> makeAccountPage (const juce::String& name, int theme);

/** The pages of the modulation views (row, panel, mixer), and one of them by name. */
juce::StringArray modulationPageNames();
std::unique_ptr<juce::Component> makeModulationPage (const juce::String& name, int theme);

/** The pages of the modulation toolbar with its recorder, the MIDI monitor and the MIDI-learn
    panel, and one of them by name. */
juce::StringArray modToolbarPageNames();
std::unique_ptr<juce::Component> makeModToolbarPage (const juce::String& name, int theme);

/** The base colour of a gallery theme: 0 the default, 1 the product's, 2 a light one. */
juce::Colour themeBase (int theme);
constexpr int numThemes = 3;
} // namespace gallery
