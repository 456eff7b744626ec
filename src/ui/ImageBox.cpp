/*
 * Turns an address or path into a picture on screen, with decoding kept off the message thread.
 * Each source ends in one loading step, which numbers the request, hands the file to the shared
 * worker and accepts the result only if that number is still the current one. The accepted picture
 * is scaled when it arrives and whenever the box is resized, and painting uses just the scaled
 * copy. An optional fade animates the old content away and then restores the box's bounds.
 */
#include "ui/ImageBox.h"

#include "core/PictureLoader.h"

namespace
{
/** picture scaled to w x h. The framework's own rescaling leaves the new image of a picture without
    alpha uncleared, so that the edge pixels the scaled picture only partly covers blend with
    whatever the memory held: a box would draw a different edge each time. */
juce::Image scaledOnCleared (const juce::Image& picture, int w, int h)
{
    if (picture.getWidth() == w && picture.getHeight() == h)
        return picture;

    juce::Image scaled (picture.getFormat(), w, h, true);
    juce::Graphics g (scaled);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImageTransformed (picture, juce::AffineTransform::scale ((float) w / (float) picture.getWidth(),
                                                                   (float) h / (float) picture.getHeight()), false);
    return scaled;
}
} // namespace

/** The one worker that decodes pictures for every box. */
struct ImageBox::Decoder
{
    // A single thread, so the boxes' pictures are decoded one after another.
    juce::ThreadPool pool { 1 };
};

ImageBox::ImageBox()
{
    setInterceptsMouseClicks (false, false);
    animator.addChangeListener (this);
}

ImageBox::~ImageBox()
{
    // Unhooked first, so that cancelling the animations cannot call back into a box being
    // destroyed.
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

PictureFetcher* ImageBox::setPictureFetcher (std::unique_ptr<PictureFetcher> newFetcher)
{
    fetcher = std::move (newFetcher);

    if (fetcher != nullptr)
    {
        // The callback holds a plain pointer to the box; it is stored in the fetcher, which the
        // box owns.
        fetcher->onFetched = [this] (const juce::File& file) { showPictureFrom (file); };
    }

    return fetcher.get();
}

void ImageBox::setImageURL (const juce::String& text)
{
    if (text == url)
        return;

    url = text;

    if (text.isEmpty())
    {
        startFade();
        clearPicture();
    }
    else if (juce::URL::isProbablyAWebsiteURL (text))
    {
        // The fade starts before the picture changes, so its snapshot still shows the old one.
        startFade();
        const auto file = fetcher != nullptr ? fetcher->localFileFor (juce::URL (text)) : juce::File();

        if (file == juce::File())
            clearPicture(); // an address that names no file of ours: nothing to load or ask for
        else if (file.existsAsFile())
            showPictureFrom (file);
        else
        {
            // Reached only with a fetcher: without one the file is empty and the first branch
            // takes it. The old picture is cleared so that the loading dots can show.
            fetcher->fetch (text);
            clearPicture();
        }
    }
    else if (juce::File::isAbsolutePath (text))
    {
        startFade();
        showPictureFrom (juce::File (text));
    }

    resized();
    repaint();
}

void ImageBox::setImageFile (const juce::File& file)
{
    showPictureFrom (file);
}

void ImageBox::clearPicture()
{
    ++lastRequest;
    // Request numbers count up from 1 and 0 means none, so a decode still running no longer
    // matches when its result arrives.
    decodingRequest = 0;
    requestedFile = juce::File();
    picture = {};
    resized();
    repaint();
}

void ImageBox::showPictureFrom (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
    {
        clearPicture();
        return;
    }

    // The same file again while it decodes: the decode under way brings it.
    if (isDecoding() && file == requestedFile)
        return;

    // If request 6 is made while 5 decodes, the result of 5 finds 6 here and is dropped, so the
    // later picture wins even though the earlier job still runs to its end.
    const auto request = ++lastRequest;
    decodingRequest = request;
    requestedFile = file;

    // The safe pointer is made here on the message thread and only carried by the worker; it is
    // tested in the posted message, as the box may be gone by then.
    decoder->pool.addJob ([box = juce::Component::SafePointer<ImageBox> (this), file, request]
    {
        auto decoded = PictureLoader::load (file);

        juce::MessageManager::callAsync ([box, decoded, request]
        {
            if (box == nullptr || box->decodingRequest != request)
                return;

            box->decodingRequest = 0;
            box->picture = decoded;
            box->resized();
            box->repaint();
        });
    });
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A change message alone does not say that the fade is over, so the animator is asked as well.
    if (source == &animator && boundsBeforeFade.has_value() && ! animator.isAnimating (this))
    {
        setBounds (*boundsBeforeFade);
        boundsBeforeFade.reset();
        setAlpha (1.0f);
        setVisible (true);
    }

    resized();
    repaint();
}

void ImageBox::startFade()
{
    if (! fade)
        return;

    // During a running fade the saved bounds are used again; starting from the current ones could
    // make the box grow with each new address. A 200 x 100 box at 50, 50 fades toward 240 x 120 at
    // 30, 40.
    const auto b = boundsBeforeFade.value_or (getBounds());
    boundsBeforeFade = b;
    const int dx = b.getWidth() / 10, dy = b.getHeight() / 10;
    const juce::Rectangle<int> grown (b.getX() - dx, b.getY() - dy,
                                      juce::jmax (0, b.getWidth() + 2 * dx), juce::jmax (0, b.getHeight() + 2 * dy));
    animator.animateComponent (this, grown, 0.0f, 2000, true, 0.0, 1.0);
}

void ImageBox::resized()
{
    if (picture.isValid() && getWidth() >= 1 && getHeight() >= 1)
    {
        // The picture's smaller side is matched to the box's: 400 x 200 in a 300 x 100 box gives a
        // factor of 0.5, so 200 x 100, tiled one and a half times across. The lower limit of 1
        // keeps truncation from asking for an empty image.
        const float k = (float) juce::jmin (getWidth(), getHeight())
                      / (float) juce::jmin (picture.getWidth(), picture.getHeight());
        scaledPicture = scaledOnCleared (picture, juce::jmax (1, (int) ((float) picture.getWidth() * k)),
                                      juce::jmax (1, (int) ((float) picture.getHeight() * k)));
    }
    else if (scaledPicture.isValid())
    {
        // Dropped along with the picture, as paint would otherwise go on showing it instead of the
        // loading text.
        scaledPicture = {};
    }
}

juce::String ImageBox::loadingText (int milliseconds)
{
    // Two dots up to 333 ms, three from 334 and four from 668.
    return juce::String ("..") + juce::String::repeatedString (".", juce::jlimit (0, 2, milliseconds / 334));
}

void ImageBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::panelColorId));

    if (scaledPicture.isValid())
    {
        g.setTiledImageFill (scaledPicture, 0, 0, 1.0f);
        g.fillAll();
    }
    else if (isLoading())
    {
        const int ms = loadingMilliseconds();
        // The same three steps as the dots: the text colour's brightness goes through about 0.70,
        // 0.77 and 0.83.
        const int q = juce::jlimit (0, 2, ms / 334);
        g.setColour (findColour (StyleSheet::textColorId).withMultipliedBrightness (0.7f + (float) q * 0.2f / 3.0f));
        g.setFont (themeFont (20.0f));
        g.drawText (loadingText (ms), 0, 0, w, 2 * h / 3, juce::Justification::centred, true);
    }

    if (vignette)
    {
        // A very dark tint of the hue opposite the text colour, a quarter opaque at the centre and
        // strongest from the radius that reaches seven eighths of the way across and down.
        const auto v = findColour (StyleSheet::textColorId).withRotatedHue (0.5f).withBrightness (0.1f);
        g.setGradientFill (juce::ColourGradient (v.withAlpha (0.25f), (float) (w / 2), (float) (h / 2),
                                                 v, (float) (7 * w / 8), (float) (7 * h / 8), true));
        g.fillAll();
    }

    // Last, so that the fills above do not cover it.
    paintShine (g, this);
}
