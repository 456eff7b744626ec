#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <functional>
#include <memory>
#include <optional>

/** Where an image box gets pictures from the web; the panel that shows the box hands it one. A box
    without one shows web addresses as nothing. Message thread only. */
class PictureFetcher
{
public:
    virtual ~PictureFetcher() = default;

    /** The local file a picture at this address lands in, or juce::File() when the address names
        no file of ours. */
    virtual juce::File localFileFor (const juce::URL& address) const = 0;

    /** Starts fetching the picture at address; its file is announced through onFetched. */
    virtual void fetch (const juce::String& address) = 0;

    /** Whether a fetch is under way. */
    virtual bool isFetching() const = 0;

    /** Called on the message thread with each fetched picture file. */
    std::function<void (const juce::File&)> onFetched;
};

/** Shows one picture given by a web address or an absolute local path. A web picture is taken from
    the file its download lands in when that file is there, else the box's picture fetcher fetches
    it and the box picks it up when the fetcher announces it; animated dots show while it works. The picture is scaled to the box's smaller side and tiled across it, optionally darkened
    toward the edges, always with the shared shine.

    Pictures are decoded on a worker shared by every box: the box keeps what it shows until the new
    picture is there (a missing file or an empty text clears it at once), and a picture asked for
    later replaces one still decoding.

    Threads: message thread only (the worker touches nothing of the box; it posts the picture). */
class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    ImageBox();
    ~ImageBox() override;

    /** A web address, an absolute path, or nothing for an empty text; the same text again does
        nothing, and a relative path leaves the picture as it is. */
    void setImageURL (const juce::String& text);

    /** Loads and shows a local picture file (a null picture when it cannot). The address stays. */
    void setImageFile (const juce::File& file);

    void setSavedir (const juce::File& folder) { saveDir = folder.getFullPathName(); }
    void setFade (bool shouldFade) { fade = shouldFade; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    const juce::Image& getPicture() const noexcept { return picture; }
    const juce::Image& getScaledPicture() const noexcept { return scaledPicture; }
    const juce::String& getURL() const noexcept { return url; }

    /** Takes fetcher (or none) for web addresses; returns it. */
    PictureFetcher* setPictureFetcher (std::unique_ptr<PictureFetcher> fetcher);
    PictureFetcher* getPictureFetcher() const noexcept { return fetcher.get(); }

    /** The loading text for a millisecond part of the clock (0..999): "..", "..." or "....". */
    static juce::String loadingText (int milliseconds);

    /** Whether the loading dots show while there is no picture: while the fetcher works. */
    virtual bool isLoading() const { return fetcher != nullptr && fetcher->isFetching(); }

    /** The millisecond part (0..999) of the clock the loading dots step by. */
    virtual int loadingMilliseconds() const { return juce::Time::getCurrentTime().getMilliseconds(); }

    /** Whether a picture file is being decoded for the box. */
    bool isDecoding() const noexcept { return decodingRequest != 0; }

    bool vignette = false;

private:
    void startFade();

    /** Shows the picture in file once the worker has decoded it; no file, or a missing one, clears
        the picture at once. */
    void showPictureFrom (const juce::File& file);

    /** Clears the picture, and forgets a decode under way. */
    void clearPicture();

    struct Decoder;
    juce::SharedResourcePointer<Decoder> decoder;
    juce::uint32 lastRequest = 0, decodingRequest = 0;
    juce::File requestedFile;

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<PictureFetcher> fetcher;
    juce::Image picture { juce::Image::ARGB, 400, 80, true };
    juce::Image scaledPicture;
    juce::String url;
    bool fade = false;
    juce::ComponentAnimator animator;
    juce::String saveDir;

    // Where the box goes back to when a fade ends: the framework leaves it hidden at the grown bounds.
    std::optional<juce::Rectangle<int>> boundsBeforeFade;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
