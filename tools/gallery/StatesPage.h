#pragma once

#include "ui/ColorShiftingComponent.h"

#include <map>
#include <memory>
#include <vector>

namespace gallery
{
/** A page with a title and one caption above each shown state. */
class StatesPage : public ColorShiftingComponent
{
public:
    StatesPage (const juce::String& what, int theme, int w, int h)
        : title (what + "  -  theme " + juce::String (theme))
    {
        setSize (w, h);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColorId));
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (20.0f));
        g.drawText (title, 16, 0, getWidth() - 32, 44, juce::Justification::centredLeft);
        g.setFont (themeFont (13.0f));

        for (const auto& [text, area] : captions)
            g.drawText (text, area.getX(), area.getY() - 20, juce::jmax (area.getWidth(), 160), 18,
                        juce::Justification::bottomLeft);
    }

    /** Adds c (owned by the page) at bounds with a caption above it. */
    template <typename C>
    C* show (std::unique_ptr<C> c, juce::Rectangle<int> bounds, const juce::String& caption)
    {
        auto* raw = c.get();
        addAndMakeVisible (*raw);
        raw->setBounds (bounds);
        captions.add ({ caption, bounds });
        owned.emplace_back (std::move (c));
        return raw;
    }

    ~StatesPage() override
    {
        // Children first, then what they show.
        while (! owned.empty())
            owned.pop_back();
    }

    std::vector<std::unique_ptr<juce::Component>> owned;

    /** True while something the page shows is still being made on another thread (the tool waits
        for it before it draws the page). */
    virtual bool isStillMaking() const { return false; }

    /** Runs c's paint for one frame of a page that steps its views by hand, into an image kept for c
        between frames as a window keeps its back buffer (a new snapshot each frame costs far more). */
    void paintFrame (juce::Component& c)
    {
        auto& image = frames[&c];
        const auto format = c.isOpaque() ? juce::Image::RGB : juce::Image::ARGB; // as a snapshot's

        if (image.getFormat() != format || image.getWidth() != c.getWidth() || image.getHeight() != c.getHeight())
            image = juce::Image (format, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        else
            image.clear (image.getBounds());

        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
    }

private:
    std::map<juce::Component*, juce::Image> frames;
    juce::String title;
    juce::Array<std::pair<juce::String, juce::Rectangle<int>>> captions;
};
} // namespace gallery
