/*
 * Checks the base classes behind the components: colours derived level by level from a parent's
 * theme, the pacing of repaints and the effect that fades a component's edges. The colour tests
 * nest components under a parent with its own style sheet and compare what they derive with the
 * same shift worked out here. The pacing test feeds invented times to paceFrame and counts the
 * accepted ones, while the fade tests run the filter over white images and read the alpha that is
 * left. The pacing and fade tests use process-wide shared data, so what they switch or blank there
 * has to be put back.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "ui/Contrast.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/DisplayArea.h"
#include "ui/UiTestSupport.h"

namespace component_bases_test
{

using hollowtap::test::ui::coloursNear;
using hollowtap::test::ui::pixelAt;

namespace
{
/** A parent themed by its own sheet, a child and a grandchild deriving from it. */
struct Nest
{
    // Declared before the components that look colours up in it, so it is destroyed after them.
    StyleSheet sheet;
    juce::Component parent;
    ColorShiftingComponent child, grandchild;

    explicit Nest (juce::Colour base)
    {
        sheet.buildColors (base);
        parent.setLookAndFeel (&sheet);
        parent.addAndMakeVisible (child);
        // The nesting gives the grandchild the child as its parent, so its colours are derived
        // from colours that were themselves derived.
        child.addAndMakeVisible (grandchild);
    }

    // Lets go of the sheet while parent and sheet both still exist.
    ~Nest() { parent.setLookAndFeel (nullptr); }
};

juce::Colour scaled (juce::Colour c, float saturation, float brightness)
{
    return juce::Colour::fromHSV (c.getHue(), juce::jmin (1.0f, c.getSaturation() * saturation),
                                  c.getBrightness() * brightness, c.getFloatAlpha());
}
} // namespace

TEST (ColorShifting, EachLevelIsOnePercentMoreSaturatedAndFivePercentDarkerThanTheOneAround)
{
    Nest nest (juce::Colour (0xff3a6ea5));
    // The child goes first, because the grandchild reads the child's current colours. Two steps
    // multiply: 1.01 squared is 1.0201 and 0.95 squared is 0.9025.
    nest.child.refreshColors();
    nest.grandchild.refreshColors();

    for (int id : { StyleSheet::baseColorId, StyleSheet::panelColorId, StyleSheet::edgeColorId,
                    StyleSheet::backgroundColorId, StyleSheet::strongEdgeColorId, StyleSheet::shadeColorId })
    {
        SCOPED_TRACE (id);
        const auto theme = nest.sheet.findColour (id);
        // With inheritance off the lookup skips the parents, so a colour found here is the
        // component's own or comes from the look and feel.
        EXPECT_TRUE (coloursNear (nest.child.findColour (id, false), scaled (theme, 1.01f, 0.95f)));
        // Two derivations round to 8 bits twice.
        EXPECT_TRUE (coloursNear (nest.grandchild.findColour (id, false), scaled (theme, 1.0201f, 0.9025f), 2));
    }

    // The text follows as well, unless it would then no longer read on the darker faces: it moves
    // until it does.
    for (auto* level : { &nest.child, &nest.grandchild })
    {
        const auto text = level->findColour (StyleSheet::textColorId, false);
        const auto faces = { level->findColour (StyleSheet::backgroundColorId), level->findColour (StyleSheet::panelColorId) };
        EXPECT_GE (Contrast::worstRatio (text, faces), Contrast::forText);
    }
    const auto themeText = nest.sheet.findColour (StyleSheet::textColorId);
    const auto childText = scaled (themeText, 1.01f, 0.95f);
    // The plain shift is expected only where it still reads on both faces; otherwise the text has
    // been moved on and the check above covers it.
    if (Contrast::worstRatio (childText, { nest.child.findColour (StyleSheet::backgroundColorId), nest.child.findColour (StyleSheet::panelColorId) }) >= Contrast::forText)
        EXPECT_TRUE (coloursNear (nest.child.findColour (StyleSheet::textColorId, false), childText));

    // The accent is not set on the component: it resolves through the look and feel.
    EXPECT_FALSE (nest.child.isColourSpecified (StyleSheet::accentColorId));
    EXPECT_EQ (nest.child.findColour (juce::Label::textColourId), nest.child.findColour (StyleSheet::textColorId));
    EXPECT_EQ (nest.child.findColour (juce::TextEditor::backgroundColourId), nest.child.findColour (StyleSheet::backgroundColorId));
}

TEST (ColorShifting, ATopLevelComponentSetsNothingAndAHandSetColourLastsUntilTheParentChanges)
{
    ColorShiftingComponent alone;
    alone.refreshColors();
    EXPECT_FALSE (alone.isColourSpecified (StyleSheet::baseColorId));
    EXPECT_FALSE (alone.isColourSpecified (StyleSheet::textColorId));

    Nest nest (juce::Colour (0xff3a6ea5));
    nest.child.refreshColors();
    // The second refresh leaves this alone because the base colour still matches the parent's, so
    // nothing is derived again.
    nest.child.setColour (StyleSheet::panelColorId, juce::Colours::hotpink);
    nest.child.refreshColors();
    EXPECT_EQ (nest.child.findColour (StyleSheet::panelColorId), juce::Colours::hotpink);

    // Under a parent of another theme the base no longer matches: everything is derived again.
    Nest other (juce::Colour (0xffa56e3a));
    other.parent.addAndMakeVisible (nest.child);
    nest.child.refreshColors();
    EXPECT_TRUE (coloursNear (nest.child.findColour (StyleSheet::panelColorId),
                              scaled (other.sheet.findColour (StyleSheet::panelColorId), 1.01f, 0.95f)));
    // The child is a member of nest, which outlives other, so it is taken out before other's
    // parent is destroyed.
    other.parent.removeChildComponent (&nest.child);
}

TEST (ColorShifting, ACopiedPaletteSetsTheThemeColoursAndTheTextFollowsTheParent)
{
    Nest nest (juce::Colour (0xff3a6ea5));
    // A base unrelated to the parent's, so the copied panel colour and the text derived from the
    // parent cannot be mistaken for each other.
    const auto palette = StyleSheet::buildPalette (juce::Colour (0xff7a2a4d));
    nest.child.copyPalette (palette);

    EXPECT_EQ (nest.child.findColour (StyleSheet::panelColorId), palette.panel);
    EXPECT_EQ (nest.child.findColour (StyleSheet::textAccent2ColorId), palette.textAccent2);
    EXPECT_TRUE (coloursNear (nest.child.findColour (StyleSheet::textColorId),
                              scaled (nest.sheet.findColour (StyleSheet::textColorId), 1.01f, 0.95f)));
}

TEST (ColorShifting, ThePositionalHueShiftGrowsFromZeroAtTheMonitorCentreToHalfItsFactorHalfAMonitorAway)
{
    ColorShiftingComponent component;
    component.setSize (200, 100);
    const auto monitor = monitorAreaFor (component);

    component.setCentrePosition (monitor.getCentre());
    EXPECT_NEAR (component.getPositionalHueShift(), 0.0f, 1.0e-6f);

    // Half a monitor to the right gives 0.075, which makes the full factor 0.15. The tolerance
    // covers the half width being cut to whole pixels.
    component.setCentrePosition (monitor.getCentre() + juce::Point<int> (monitor.getWidth() / 2, 0));
    EXPECT_NEAR (component.getPositionalHueShift(), 0.075f, 1.0e-3f);
}

//==============================================================================
class FramePacing : public hollowtap::test::SharedStateTest
{
protected:
    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (FramePacing, RepaintsComeAtMostOncePerFortiethOfASecondAndNeverWhileSwitchedOffOrDisabled)
{
    SyncRepaintComponent component;
    juce::Component target;
    SyncRepaintProxy proxy (&target);

    // A 120 Hz display for one second.
    auto framesOver = [] (auto&& pace)
    {
        int frames = 0;
        for (int tick = 0; tick < 120; ++tick)
            frames += pace (1000.0 + tick / 120.0) ? 1 : 0;
        return frames;
    };

    const auto componentFrames = framesOver ([&] (double t) { return component.paceFrame (t); });
    const auto proxyFrames = framesOver ([&] (double t) { return proxy.paceFrame (t); });

    for (int frames : { componentFrames, proxyFrames })
    {
        // Ticks are 8.33 ms apart, so 25 ms is three ticks, give or take rounding. A frame every
        // third tick gives 40 in the second and every fourth gives 30, which are the bounds, with
        // one extra for the first frame.
        EXPECT_LE (frames, 1.0 / 0.025 + 1);
        EXPECT_GE (frames, 120 / 4);
    }

    EXPECT_TRUE (component.paceFrame (2000.0));
    // Both times count from the frame accepted at 2000.0: 24 ms is too early, and the refusal does
    // not restart the wait, so 26 ms passes.
    EXPECT_FALSE (component.paceFrame (2000.0 + 0.024));
    EXPECT_TRUE (component.paceFrame (2000.0 + 0.026));
    EXPECT_TRUE (component.repaintedOnVBlank);

    shared->noGraphPainting = true;
    EXPECT_FALSE (component.paceFrame (3000.0));
    EXPECT_FALSE (proxy.paceFrame (3000.0));
    // The switch belongs to the whole process; left on, it would stop the pacing in later tests.
    shared->noGraphPainting = false;

    component.setEnabled (false);
    // The proxy has no enabled state in play here: it follows the component it repaints.
    target.setEnabled (false);
    EXPECT_FALSE (component.paceFrame (4000.0));
    EXPECT_FALSE (proxy.paceFrame (4000.0));
}

TEST_F (FramePacing, TheEdgeMaskHasCornersOfAFadeOfTheShorterSideAtMostFortyAndIsKeptUntilSizeOrFadeChange)
{
    // The fade is a share of the shorter side, cut to a whole number and held at 40: 50 x 0.03 =
    // 1.5 gives 1, 2000 x 0.03 = 60 gives 40, and 50 x 0.035 = 1.75 still gives 1.
    EXPECT_EQ (EdgeFadeFilter::cornerSize (100, 50, 0.03f), 1);
    EXPECT_EQ (EdgeFadeFilter::cornerSize (2000, 2000, 0.03f), 40);
    EXPECT_EQ (EdgeFadeFilter::cornerSize (50, 100, 0.035f), 1);

    EdgeFadeFilter filter;

    auto apply = [&filter] (int w, int h)
    {
        juce::Image source (juce::Image::ARGB, w, h, false);
        source.clear (source.getBounds(), juce::Colours::white);
        juce::Image target (juce::Image::ARGB, w, h, true);
        juce::Graphics g (target);
        filter.applyEffect (source, g, 1.0f, 0.5f);
        return target;
    };

    const auto large = apply (2000, 2000);
    // The address of the pixel data tells a kept mask from one drawn again with equal content.
    const auto* mask = filter.getMask().getPixelData();
    // Faded at the very edge, whole from the 40-pixel corner on, at full opacity whatever the alpha.
    EXPECT_LT (pixelAt (large, 1000, 0).getAlpha(), 10);
    EXPECT_GE (pixelAt (large, 1000, 41).getAlpha(), 250);
    EXPECT_GE (pixelAt (large, 1000, 1000).getAlpha(), 250);
    EXPECT_LT (pixelAt (large, 0, 0).getAlpha(), 10);

    apply (2000, 2000);
    EXPECT_EQ (filter.getMask().getPixelData(), mask);

    apply (100, 50);
    EXPECT_NE (filter.getMask().getPixelData(), mask);
    mask = filter.getMask().getPixelData();

    // The size stays at 100 by 50, so a new mask here is due to the fade alone.
    filter.fadeAmount = 0.1f;
    apply (100, 50);
    EXPECT_NE (filter.getMask().getPixelData(), mask);
}

TEST_F (FramePacing, AMaskTextureFoundGoneIsDrawnAgainSoTheImageStillFades)
{
    // A reference into the shared data: assigning an empty image through it blanks the texture for
    // the whole process, hence the copy taken next.
    auto& texture = shared->getTextureForRedraw (MySharedData::softSquareTexture);
    const auto kept = texture;
    texture = {};

    EdgeFadeFilter filter;
    juce::Image source (juce::Image::ARGB, 400, 400, false);
    source.clear (source.getBounds(), juce::Colours::white);
    juce::Image target (juce::Image::ARGB, 400, 400, true);
    {
        // The graphics context ends with this scope, so drawing is finished before pixels are
        // read.
        juce::Graphics g (target);
        filter.applyEffect (source, g, 1.0f, 1.0f);
    }

    // The texture that the filter drew is taken out before the kept one goes back, so the checks
    // see the new one and later tests the old.
    const auto restored = shared->getTexture (MySharedData::softSquareTexture);
    texture = kept;

    // Ten rounded squares, 1.5 pixels apart, opacity ((i + 1) / 10)^2: outside all of them in the
    // corner, the faintest alone at the middle of an edge, all of them at the centre.
    ASSERT_TRUE (restored.isValid());
    EXPECT_EQ (restored.getBounds(), juce::Rectangle<int> (128, 128));
    EXPECT_EQ (pixelAt (restored, 0, 0).getAlpha(), 0);
    EXPECT_NEAR (pixelAt (restored, 64, 0).getAlpha(), 0.01 * 255, 2.0);
    EXPECT_GE (pixelAt (restored, 64, 64).getAlpha(), 250);

    // Corner 12 (0.03 of 400): faded at the edge, whole inside.
    ASSERT_TRUE (filter.getMask().isValid());
    EXPECT_LT (pixelAt (target, 200, 0).getAlpha(), 10);
    EXPECT_GE (pixelAt (target, 200, 200).getAlpha(), 250);
}

TEST_F (FramePacing, TheEdgeFadeAndTheShinePaintAComponentSnapshot)
{
    struct Faded : public SyncRepaintComponent
    {
        Faded() { setComponentEffect (&edgeFade); }
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::white);
            paintShine (g, this);
        }
    } faded;

    faded.setBounds (0, 0, 100, 50);
    const auto image = hollowtap::test::ui::snapshot (faded);
    ASSERT_TRUE (image.isValid());
    // At 100 by 50 the fade is about a pixel wide, so the corner is only compared with the centre,
    // not held to a fixed alpha.
    EXPECT_LT (pixelAt (image, 0, 0).getAlpha(), pixelAt (image, 50, 25).getAlpha());
    EXPECT_GE (pixelAt (image, 50, 25).getAlpha(), 250);
}

} // namespace component_bases_test
