#include "ui/Style.h"

#include "core/ScopedMessageThreadAccess.h"

namespace
{
    // Placeholder icons until the real drawings arrive: distinct simple shapes, so a control can
    // still be told apart from its neighbour.
    juce::Path placeholderIcon (int index)
    {
        juce::Path path;

        switch (index % 3)
        {
            case 0:  path.addEllipse (0.0f, 0.0f, 1.0f, 1.0f); break;
            case 1:  path.addRectangle (0.0f, 0.0f, 1.0f, 1.0f); break;
            default: path.addTriangle (0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f); break;
        }

        return path;
    }
}

StyleSheet::StyleSheet()
{
    // The icons are components: hosts may build the shared state off the framework's message thread.
    const ScopedMessageThreadAccess messageThread;

    for (int i = 0; i < numIcons; ++i)
    {
        auto* icon = icons.add (new juce::DrawablePath());
        icon->setPath (placeholderIcon (i));
    }

    buildColors (defaultBaseColour());
}

StyleSheet::~StyleSheet()
{
    // The framework deletes the default one at shut-down, while the desktop still points at it.
    // At shut-down inside a plug-in this may run on the host's thread after the framework's message
    // thread has gone; the desktop's reference to its default is allowed to outlive it then.
    if (installedAsDefault && juce::MessageManager::existsAndIsCurrentThread()
        && &juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::Colour StyleSheet::defaultBaseColour()
{
    return juce::Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f);
}

void StyleSheet::buildColors (juce::Colour baseColour)
{
    const auto base = baseColour.withAlpha (1.0f);
    const bool light = base.getBrightness() >= 0.5f;

    const auto background = base.withBrightness (light ? 0.5f + (base.getBrightness() - 0.5f) * 0.33f
                                                       : 0.1f + base.getBrightness() * 0.3f);
    const auto shade = light ? background.withMultipliedBrightness (0.3f) : background.darker (0.25f);
    const auto panel = light ? background.darker (0.1f) : background.brighter (0.1f);
    const auto edge = light ? panel.darker (0.25f) : panel.brighter (0.25f);
    const auto strongEdge = light ? edge.darker (0.4f) : edge.brighter (0.1f);
    const auto accent = base.withRotatedHue (0.5f).withSaturation (juce::jlimit (0.5f, 1.0f, base.getSaturation()))
                            .withBrightness (0.8f).interpolatedWith (juce::Colours::goldenrod, 0.15f);
    const auto text = edge.withLightness (0.95f).withAlpha (0.9f);

    setColour (baseColorId, base);
    setColour (backgroundColorId, background);
    setColour (panelColorId, panel);
    setColour (edgeColorId, edge);
    setColour (strongEdgeColorId, strongEdge);
    setColour (accentColorId, accent);
    setColour (textColorId, text);
    setColour (textAltColorId, text);
    setColour (textAccent1ColorId, text.interpolatedWith (accent, 0.25f));
    setColour (textAccent2ColorId, text.interpolatedWith (accent, 0.5f));
    setColour (textAccent3ColorId, text.interpolatedWith (accent, 0.75f));
    setColour (whiteColorId, juce::Colours::white);
    setColour (linkColorId, juce::Colour (0xffaaaaee).interpolatedWith (text, 0.3f));
    setColour (shadeColorId, shade);
    setColour (redColorId, juce::Colours::red);
    setColour (orangeRedColorId, juce::Colours::orangered);
    setColour (greenColorId, juce::Colours::green);
    setColour (blueColorId, juce::Colours::blue);
    setColour (greyColorId, juce::Colours::grey);
    setColour (yellowColorId, juce::Colours::yellow);
    setColour (lightBlueColorId, juce::Colours::lightblue);
    setColour (accentTintColorId, text.interpolatedWith (accent, 0.25f).withAlpha (0.15f));
    setColour (accentLightColorId, text.interpolatedWith (accent, 0.5f).withLightness (0.9f));
    setColour (panelDarkColorId, panel.darker (0.4f));

    setColour (juce::ResizableWindow::backgroundColourId, edge);
    setColour (juce::DocumentWindow::textColourId, text);
    setColour (juce::HyperlinkButton::textColourId, findColour (linkColorId));
}

const juce::DrawablePath* StyleSheet::getIcon (int index) const
{
    return icons[index];
}

StyleSheet& StyleSheet::installAsDefault()
{
    if (auto* current = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return *current;

    auto* styleSheet = new StyleSheet();
    styleSheet->installedAsDefault = true;
    juce::LookAndFeel::setDefaultLookAndFeel (styleSheet);
    return *styleSheet;
}
