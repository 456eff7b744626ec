/*
 * Draws an image through a mask that softens its borders, building the mask only when the image
 * size or the fade amount differs from the last one. The mask is put together from a 128-pixel
 * texture held in state shared between filters, in nine slices, so that the soft border keeps its
 * thickness whatever the image's proportions.
 */
#include "ui/EdgeFadeFilter.h"

#include "core/MySharedData.h"

EdgeFadeFilter::EdgeFadeFilter() = default;

EdgeFadeFilter::~EdgeFadeFilter() = default;

int EdgeFadeFilter::cornerSize (int width, int height, float fade)
{
    // A 100 x 80 image at 0.25 gives 20, from the height; 400 x 200 would give 50 and is held at
    // 40.
    return juce::jmin ((int) ((float) height * fade), (int) ((float) width * fade), 40);
}

void EdgeFadeFilter::applyEffect (juce::Image& source, juce::Graphics& g, float, float)
{
    const auto w = source.getWidth();
    const auto h = source.getHeight();

    if (w != maskWidth || h != maskHeight || fadeAmount != maskFade || ! mask.isValid())
        buildMask (w, h);

    // The mask becomes part of the clip, so the state is restored on return and later drawing is
    // not masked too.
    const juce::Graphics::ScopedSaveState saved (g);

    if (mask.isValid())
        g.reduceClipRegion (mask, {});

    g.setOpacity (1.0f);
    g.drawImageAt (source, 0, 0);
}

void EdgeFadeFilter::buildMask (int w, int h)
{
    maskWidth = w;
    maskHeight = h;
    maskFade = fadeAmount;

    // The shared state draws the texture when it is made; one found gone is drawn again here
    // rather than leaving every faded view without its fade.
    auto& texture = sharedData->getTextureForRedraw (MySharedData::softSquareTexture);

    // Assigned through the reference, so the redrawn texture replaces the one that was found gone.
    if (! texture.isValid())
        texture = MySharedData::makeSoftSquareTexture();

    if (w <= 0 || h <= 0)
    {
        mask = {};
        return;
    }

    mask = juce::Image (juce::Image::SingleChannel, w, h, true);
    const auto c = cornerSize (w, h, fadeAmount);
    // What lies between the two 16-pixel borders: 96 pixels, with the far border starting at 112.
    const int inner = 128 - 2 * 16;

    juce::Graphics g (mask);
    g.setColour (juce::Colours::white);

    // Nine slices: 16-pixel corners and edges of the texture stretched to the corner size.
    struct Slice { int dx, dy, dw, dh, sx, sy, sw, sh; };
    const Slice slices[] {
        { 0, 0, c, c, 0, 0, 16, 16 },
        { w - c, 0, c, c, 112, 0, 16, 16 },
        { 0, h - c, c, c, 0, 112, 16, 16 },
        { w - c, h - c, c, c, 112, 112, 16, 16 },
        { c, 0, w - 2 * c, c, 16, 0, inner, 16 },
        { c, h - c, w - 2 * c, c, 16, 112, inner, 16 },
        { 0, c, c, h - 2 * c, 0, 16, 16, inner },
        { w - c, c, c, h - 2 * c, 112, 16, 16, inner },
        { c, c, w - 2 * c, h - 2 * c, 16, 16, inner, inner },
    };

    // A small image can have a corner size of 0: the middle slice then covers it all and the empty
    // ones are skipped. Slices also vanish when the corners meet or overlap.
    for (const auto& s : slices)
        if (s.dw > 0 && s.dh > 0)
            g.drawImage (texture, s.dx, s.dy, s.dw, s.dh, s.sx, s.sy, s.sw, s.sh);
}
