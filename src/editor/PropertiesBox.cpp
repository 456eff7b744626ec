/*
 * Draws one preset's details from a ValueTree and places the author's card beneath them. setItem
 * keeps the tree, points the card at its id and asks for a repaint; the pane does not listen to
 * the tree, so a later edit shows only at the next repaint. paint reads the texts from the tree
 * anew, and passes the tags through splitTags and layoutTagChips, whose results it matches by
 * index.
 */
#include "editor/PropertiesBox.h"

#include "ui/Contrast.h"

namespace
{
const juce::Identifier propertiesIdKey { "id" }, propertiesPresetNameKey { "preset_name" }, propertiesNameKey { "name" }, propertiesTagsKey { "tags" },
    propertiesCommentsKey { "comments" };

// A tag's text fills its 12-pixel line, inside a chip 15 high; wrapped rows keep their chips apart.
constexpr float tagTop = 38.0f, tagHeight = 12.0f, tagGap = 5.0f, sideMargin = 10.0f;
constexpr float chipHeight = 15.0f, rowStep = chipHeight + 2.0f;
} // namespace

PropertiesBox::PropertiesBox (juce::ValueTree itemToShow)
{
    addAndMakeVisible (card);
    setItem (itemToShow);
}

void PropertiesBox::setItem (juce::ValueTree newItem)
{
    item = newItem;

    // A valid tree may still have no properties: it passes this test, its missing id read as 0,
    // and the test below then hides the card. The two must stay in this order.
    if (item.isValid())
    {
        card.setUser ((int) item.getProperty (propertiesIdKey));
        card.setVisible (true);
    }

    // Nothing chosen: the pane greets the user instead of showing a card.
    if (item.getNumProperties() == 0)
        card.setVisible (false);

    repaint();
}

juce::StringArray PropertiesBox::splitTags (const juce::String& tags)
{
    juce::StringArray result;
    // Two separators in a row yield an empty tag, and quote marks stay part of their tag.
    result.addTokens (tags, " \t\r\n", "\"");
    return result;
}

juce::Array<juce::Rectangle<float>> PropertiesBox::layoutTagChips (const juce::Array<float>& tagWidths, int paneWidth)
{
    const auto width = (float) paneWidth;

    float sum = 0.0f;
    for (auto w : tagWidths)
        sum += w + 10.0f;

    // Widths 40 and 60 in a pane 200 wide sum to 120, within the 180 allowed: the row starts at
    // 100 - 60 = 40 and the second tag at 85.
    float x = sum > width - 2.0f * sideMargin ? sideMargin : width / 2.0f - sum / 2.0f;
    float y = tagTop;

    juce::Array<juce::Rectangle<float>> places;

    for (auto w : tagWidths)
    {
        // An empty tag still takes a slot, so that places and tags keep the same indices; x does
        // not move.
        if (w <= 0.0f)
        {
            places.add ({});
            continue;
        }

        // Widths 100 and 80 in a pane 200 wide start at 10; the second would run from 115 to 195,
        // past 190, so it moves to x 10, y 55.
        if (x + w >= width - sideMargin)
        {
            x = sideMargin;
            y += rowStep;
        }

        places.add ({ x, y, w, tagHeight });
        x += w + tagGap;
    }

    return places;
}

void PropertiesBox::resized()
{
    const int w = getWidth(), h = getHeight();
    const int y = (2 * h) / 3 + 20;
    // In a pane 300 high the card starts at 220 and is 72 high, which leaves 8 below it.
    card.setBounds (4, y, w - 8, h - y - 8);
}

void PropertiesBox::paint (juce::Graphics& g)
{
    refreshColors();

    const int w = getWidth(), h = getHeight();
    auto fill = findColour (StyleSheet::panelColorId);
    auto outline = findColour (StyleSheet::strongEdgeColorId);

    if (isMouseOverOrDragging())
    {
        fill = fill.withMultipliedBrightness (1.3f);
        outline = outline.withMultipliedBrightness (1.3f);
    }

    // This adds to the hover boost: both together multiply the brightness by 1.95, up to full
    // brightness.
    if (isOnDesktop())
    {
        fill = fill.withMultipliedBrightness (1.5f);
        outline = outline.withMultipliedBrightness (1.5f);
    }

    g.setColour (fill);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f, 1.0f);

    // The pane is opaque: its words read against its own fill.
    const auto text = findColour (StyleSheet::textColorId);
    const auto words = Contrast::textOn (text, { fill });
    g.setColour (words);

    if (item.getNumProperties() == 0)
    {
        g.setFont (themeFont (16.0f));
        g.drawFittedText (welcomeText, 10, 45, w - 20, h, juce::Justification::centredTop, 10);
        return;
    }

    g.setFont (themeFont (22.0f));

    const auto name = item.hasProperty (propertiesPresetNameKey) ? item[propertiesPresetNameKey].toString() : item[propertiesNameKey].toString();
    g.drawText (name, 10, 8, w - 20, 20, juce::Justification::centred, true);

    const auto font = themeFont (tagHeight);
    g.setFont (font);
    const auto tags = splitTags (item[propertiesTagsKey].toString());
    juce::Array<float> widths;
    for (const auto& tag : tags)
        widths.add (tag.isEmpty() ? 0.0f : font.getStringWidthFloat (tag));

    const auto places = layoutTagChips (widths, w);

    // A chip is the text colour at half strength over the pane: its word must read on that.
    const auto chip = text.withAlpha (0.5f);
    const auto chipText = Contrast::textOn (text, { fill.withAlpha (1.0f).overlaidWith (chip) });

    for (int i = 0; i < tags.size(); ++i)
    {
        const auto place = places[i];
        if (place.isEmpty())
            continue;

        g.setColour (chip);
        g.fillRoundedRectangle (place.getX() - 1.0f, place.getY() - 1.0f, place.getWidth() + 2.0f, chipHeight, 2.0f);
        g.setColour (chipText);
        g.drawText (tags[i], place, juce::Justification::centred, false);
    }

    const auto comments = item[propertiesCommentsKey].toString();

    if (comments != "comments")
    {
        g.setColour (words);
        g.setFont (themeFont (14.0f));
        g.drawFittedText (comments, 10, 100, w - 20, h, juce::Justification::centredTop, 10);
    }
}
