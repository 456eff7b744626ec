/*
 * Keeps a drawn layer as an image and draws that image until the caller's key, the size or the
 * pixel scale changes.
 */
#include "ui/LayerCache.h"

void LayerCache::paint (juce::Graphics& g, int width, int height, std::vector<float> key,
                        const std::function<void (juce::Graphics&)>& draw)
{
    if (width <= 0 || height <= 0)
        return;

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Width, height and scale join the key, so a resize or a change of display scale also makes
    // the image anew.
    key.insert (key.end(), { (float) width, (float) height, scale });

    if (! image.isValid() || key != imageKey)
    {
        imageKey = std::move (key);
        image = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) width * scale),
                             juce::roundToInt ((float) height * scale), true);
        juce::Graphics layer (image);
        layer.addTransform (juce::AffineTransform::scale (scale));
        draw (layer);
    }

    if (scale == 1.0f)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}
