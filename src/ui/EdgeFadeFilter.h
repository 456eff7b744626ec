#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

/** Fades a component's rendered image out towards its edges through a rounded-rectangle mask, cut
    nine ways from the shared state's soft-square texture. The mask is kept for the last image size
    and fade amount. Install it with Component::setComponentEffect. Message thread. */
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    EdgeFadeFilter();
    ~EdgeFadeFilter() override;

    /** Draws the image through the mask at full opacity: scale factor and alpha are not used. */
    void applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float scaleFactor, float alpha) override;

    /** The corner of the faded border for an image size: fade x the shorter side, at most 40. */
    static int cornerSize (int width, int height, float fade);

    /** The mask of the last applied image (invalid before the first). */
    const juce::Image& getMask() const noexcept { return mask; }

    /** Size of the faded border as a fraction of the image's smaller side. */
    float fadeAmount = 0.03f;

private:
    void buildMask (int width, int height);

    juce::Image mask;
    int maskWidth = 0, maskHeight = 0;
    float maskFade = 0.0f;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EdgeFadeFilter)
};
