#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A translucent layer laid over a whole component (a glow, a shine, a texture), kept as an image and
    drawn again while what it depends on stays the same: one image blend per pixel in place of the
    gradients and tiled fills that make it, which cost the most in a small area repainted on every
    frame. The image is made at the display's pixel scale, so it is as sharp as drawing directly.

    Threads: message thread only. */
class LayerCache
{
public:
    /** Draws the layer over g's clip area of a width x height component. When key or the pixel scale
        differ from the last call, draw renders the layer anew into an empty image, in the component's
        coordinates and over its whole area. key holds every value the layer depends on. */
    void paint (juce::Graphics& g, int width, int height, std::vector<float> key,
                const std::function<void (juce::Graphics&)>& draw);

    /** Forgets the image (it is made again on the next paint). */
    void clear() { image = {}; }

    const juce::Image& getImage() const noexcept { return image; }

private:
    juce::Image image;
    std::vector<float> imageKey;
};
