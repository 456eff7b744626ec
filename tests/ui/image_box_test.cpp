/*
 * Checks an image box from the outside: the tests write small PNG files below the fixture's root,
 * hand them over as a path, a file or a web address, and read back the picture, its scaled copy or
 * a snapshot. Decoding runs in the background, so the tests pump the message thread until it has
 * ended. Web addresses go through a fetcher whose client is watched by a request recorder. A
 * finished download is simulated by storing a file in that client, after which the change is
 * announced by hand or by the client's own broadcast.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <vector>

#include "core/shared_state_fixture.h"
#include "services/NameHelpers.h"
#include "core/ServiceConfig.h"
#include "support/MessagePump.h"
#include "support/RequestRecorder.h"
#include "panels/WebPictureFetcher.h"
#include "ui/ImageBox.h"
#include "core/PictureLoader.h"
#include "ui/UiTestSupport.h"

#include <atomic>

namespace image_box_test
{

namespace
{
using hollowtap::test::ui::pixelAt;

/** A picture whose left half is red and right half blue, written as PNG. */
juce::File writePicture (const juce::File& file, int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        // The inner block ends the Graphics object, and with it the drawing, before the encoder
        // reads the pixels.
        juce::Graphics g (image);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, w / 2, h);
        g.setColour (juce::Colours::blue);
        // The right part takes the odd column: a width of 5 gives 2 red and 3 blue columns.
        g.fillRect (w / 2, 0, w - w / 2, h);
    }

    file.getParentDirectory().createDirectory();
    // A FileOutputStream opened on an existing file appends to it, so an old picture has to go
    // first or the new one would land behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** A box with the web fetcher the product's panel hands it, and a way to announce its downloads. */
class WebImageBox : public ImageBox
{
public:
    // The base class is complete when this initialiser runs, so the box can already take ownership
    // of the fetcher and hand back a pointer to it. The reference holds only as long as the box
    // keeps this fetcher; no test here replaces it.
    WebImageBox() : fetcher (*static_cast<WebPictureFetcher*> (setPictureFetcher (std::make_unique<WebPictureFetcher>()))) {}

    API_Adaptor& getClient() noexcept { return fetcher.getClient(); }
    // Calls the listener directly with the client as the source, so the announcement has been
    // handled on return and a test need not wait for a broadcast.
    void announceDownloads() { fetcher.changeListenerCallback (&fetcher.getClient()); }

private:
    WebPictureFetcher& fetcher;
};

class ImageBoxTest : public hollowtap::test::SharedStateTest
{
protected:
    // Copies the file downloads out of what the recorder holds for this box's client, so that
    // requests of other types do not disturb the counts.
    std::vector<API_Adaptor::RecordedRequest> downloadsAskedFor (WebImageBox& box) const
    {
        std::vector<API_Adaptor::RecordedRequest> result;
        for (const auto& r : recorded.of (box.getClient()))
            if (r.type == API_Adaptor::fileDownload)
                result.push_back (r);
        return result;
    }

    static juce::String webAddress (const juce::String& path) { return "https://pictures.example/API/Media/" + path; }

    // Keeps the shared data alive for the whole test: as a fixture member it outlives the boxes
    // the test bodies create.
    juce::SharedResourcePointer<MySharedData> shared;
    hollowtap::test::RequestRecorder recorded;
};
} // namespace

namespace
{
/** Waits (pumping the message thread) until the box's picture has come from the worker. */
bool decoded (ImageBox& box)
{
    // An ended decode says nothing about its success: a refused picture ends it too, so callers
    // check isValid() on the picture separately. The result is false if the time runs out first.
    return hollowtap::test::pumpUntil ([&] { return ! box.isDecoding(); }, hollowtap::test::eventCeilingMs);
}
} // namespace

TEST_F (ImageBoxTest, AnAbsolutePathLoadsARelativeOneKeepsThePictureAndAnEmptyTextClearsIt)
{
    WebImageBox box;
    EXPECT_EQ (box.getPicture().getBounds(), juce::Rectangle<int> (400, 80)) << "starts with a clear picture";

    const auto file = writePicture (root.getChildFile ("pictures/room.png"), 40, 20);
    box.setImageURL (file.getFullPathName());
    ASSERT_TRUE (decoded (box));
    ASSERT_TRUE (box.getPicture().isValid());
    EXPECT_EQ (box.getPicture().getWidth(), 40);

    // A relative path is remembered as the URL but starts no load, so the picture can be checked
    // without waiting.
    box.setImageURL ("pictures/other.png");
    EXPECT_EQ (box.getPicture().getWidth(), 40);
    EXPECT_EQ (box.getURL(), "pictures/other.png");

    box.setImageURL ({});
    EXPECT_FALSE (box.getPicture().isValid());

    box.setImageFile (file);
    ASSERT_TRUE (decoded (box));
    EXPECT_TRUE (box.getPicture().isValid());
    // A missing file clears the picture within the call; there is no decode to wait for.
    box.setImageFile (root.getChildFile ("missing.png"));
    EXPECT_FALSE (box.getPicture().isValid());
}

TEST_F (ImageBoxTest, ACachedAddressShowsWithoutARequestAndAnUncachedOneIsRequestedOnce)
{
    WebImageBox box;
    const auto cached = webAddress ("rooms/cached.png");
    // Puts the picture exactly where the box's own address-to-file mapping will look for it, which
    // is what makes the address count as cached.
    writePicture (getLocalFileForDownload (juce::URL (cached)), 20, 20);

    box.setImageURL (cached);
    ASSERT_TRUE (decoded (box));
    EXPECT_TRUE (box.getPicture().isValid());
    EXPECT_TRUE (downloadsAskedFor (box).empty());

    const auto missing = webAddress ("rooms/missing.png");
    box.setImageURL (missing);
    // The second call comes while the first request is still unanswered and must not add another
    // download.
    box.setImageURL (missing);
    EXPECT_FALSE (box.getPicture().isValid());

    const auto asked = downloadsAskedFor (box);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].file, getLocalFileForDownload (juce::URL (missing)));
}

TEST_F (ImageBoxTest, AnAddressThatNamesNoFileOfOursLoadsAndRequestsNothing)
{
    WebImageBox box;
    const auto refused = ServiceConfig::serviceAddress() + "API/../../../x.png";
    // A precondition of the test: the mapping itself must turn down a path that climbs out with
    // "..", otherwise the checks below would prove nothing about refused addresses.
    ASSERT_EQ (getLocalFileForDownload (juce::URL (refused)), juce::File());

    box.setImageURL (refused);
    EXPECT_FALSE (box.getPicture().isValid());
    // Looks at requests of every type, not just downloads.
    EXPECT_TRUE (recorded.of (box.getClient()).empty());
}

TEST_F (ImageBoxTest, AFinishedPictureDownloadIsTakenIgnoringCaseAndOtherFilesAreLeftAlone)
{
    WebImageBox box;
    const auto before = box.getPicture().getWidth();

    const auto gif = root.getChildFile ("downloads/anim.gif");
    gif.getParentDirectory().createDirectory();
    // The signature alone is enough, as the file is expected to be passed over and not decoded.
    gif.replaceWithText ("GIF89a");
    box.getClient().storeFinishedDownload (gif);
    box.announceDownloads();
    EXPECT_EQ (box.getPicture().getWidth(), before);
    EXPECT_EQ (box.getClient().getResponses().size(), 1) << "a reply the box does not take stays";

    // The broadcast reaches the box on the message thread.
    const auto png = writePicture (root.getChildFile ("downloads/ROOM.PNG"), 30, 30);
    box.getClient().storeFinishedDownload (png);
    // The width becomes 30 only after the broadcast has arrived and the decode has ended, so this
    // one condition waits for both. The upper-case extension must not keep the file from being
    // taken.
    EXPECT_TRUE (hollowtap::test::pumpUntil ([&] { return box.getPicture().getWidth() == 30; }, hollowtap::test::eventCeilingMs));
    // The reply that was taken has left the list, and the GIF stored before it is still there.
    ASSERT_EQ (box.getClient().getResponses().size(), 1);
    EXPECT_EQ (box.getClient().getResponses()[0].text, gif.getFullPathName());
}

namespace
{
// The clock is handed over as a plain function, which cannot capture anything, so its time lives
// at namespace scope. It moves only when the test adds to it, which makes the ages exact without
// any sleeping.
std::atomic<juce::uint32> imageBoxClockMs { 100000 };
juce::uint32 readImageBoxClock() { return imageBoxClockMs.load(); }
} // namespace

TEST_F (ImageBoxTest, PastNineCachedRepliesThoseOlderThanFiveSecondsAreDroppedOnTheNextAnnouncement)
{
    WebImageBox box;
    auto& client = box.getClient();
    client.setClock (&readImageBoxClock);

    // Replies the box does not take (text files), all of them 5.001 seconds old at the end.
    auto storeOld = [&] (int count)
    {
        // The count is the total wanted, not the number to add: storeOld (9) on an empty list
        // stores notes 0 to 8, and storeOld (10) then adds just note 9.
        for (int i = client.getResponses().size(); i < count; ++i)
        {
            const auto file = root.getChildFile ("notes/note" + juce::String (i) + ".txt");
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("x");
            client.storeFinishedDownload (file);
        }
    };

    storeOld (9);
    // One millisecond past the five-second limit. Age alone must not drop anything while there are
    // only nine replies.
    imageBoxClockMs += 5001;
    box.announceDownloads();
    EXPECT_EQ (client.getResponses().size(), 9) << "nine are not too many";

    storeOld (10); // one more, as old as the others once the clock moves on again
    // Starting from 100000 the clock now reads 110002. The tenth reply, stored at 105001, is thus
    // 5001 ms old and goes together with the nine stored at 100000.
    imageBoxClockMs += 5001;
    box.announceDownloads();
    EXPECT_TRUE (client.getResponses().isEmpty());
}

TEST_F (ImageBoxTest, APictureIsScaledToTheSmallerSideAndTiledAcrossTheBox)
{
    WebImageBox box;
    box.setSize (100, 50);
    box.setImageURL (writePicture (root.getChildFile ("square.png"), 400, 400).getFullPathName());
    ASSERT_TRUE (decoded (box));

    // The smaller side of a 100 x 50 box is 50, so the 400 x 400 picture shrinks to a 50 x 50 tile
    // that fits twice across.
    EXPECT_EQ (box.getScaledPicture().getBounds(), juce::Rectangle<int> (50, 50));

    const auto image = hollowtap::test::ui::snapshot (box);
    // The tiles start at x 0 and 50 and are red for their first 25 pixels, which puts 10 and 60 in
    // red and 40 and 90 in blue. The margin of 100 leaves room for blending.
    for (int x : { 10, 60 })
        EXPECT_GT (pixelAt (image, x, 25).getRed(), pixelAt (image, x, 25).getBlue() + 100) << x;
    for (int x : { 40, 90 })
        EXPECT_GT (pixelAt (image, x, 25).getBlue(), pixelAt (image, x, 25).getRed() + 100) << x;

    box.setImageURL ({});
    EXPECT_FALSE (box.getScaledPicture().isValid());
}

TEST_F (ImageBoxTest, APictureWithoutAlphaIsScaledOntoClearedPixelsOnly)
{
    // A picture without alpha, of one colour: its scaled copy's edges may darken where the scaled
    // picture only partly covers a pixel, but never take a colour the picture does not have.
    const auto colour = juce::Colour (0xff206040);
    const auto file = root.getChildFile ("opaque.png");
    {
        juce::Image image (juce::Image::RGB, 256, 256, true);
        image.clear (image.getBounds(), colour);
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // A plain box without a web fetcher will do, since the picture comes from a local file.
    ImageBox box;
    box.setImageFile (file);
    ASSERT_TRUE (decoded (box));
    ASSERT_TRUE (box.getPicture().isValid());

    for (const int side : { 134, 150, 99, 37, 201 })
    {
        SCOPED_TRACE (side);
        {
            // Memory of the scaled picture's size, left white and given back just before it is made.
            std::vector<juce::HeapBlock<juce::uint8>> junk (32);

            for (auto& block : junk)
            {
                // Three bytes per pixel, each row rounded up to a multiple of four: a side of 37
                // needs 111 bytes, so 112 per row and 4144 in all. Matching the size makes it
                // likely that the allocator hands these white bytes out again, so that pixels left
                // uncleared show up bright.
                block.malloc ((size_t) ((side * 3 + 3) & ~3) * (size_t) side);
                std::memset (block.get(), 0xff, (size_t) ((side * 3 + 3) & ~3) * (size_t) side);
            }
        }

        box.setSize (side, side);
        const auto& scaled = box.getScaledPicture();
        ASSERT_EQ (scaled.getBounds(), juce::Rectangle<int> (side, side));

        int strayPixels = 0;

        for (int i = 0; i < side; ++i)
            for (const auto p : { juce::Point<int> (side - 1, i), juce::Point<int> (i, side - 1), juce::Point<int> (0, i), juce::Point<int> (i, 0) })
            {
                const auto c = scaled.getPixelAt (p.x, p.y);
                // Blending with cleared black can only darken a channel, so any channel above the
                // picture's own colour comes from memory that was not cleared. Corners are looked
                // at twice, which does no harm as the count must be zero.
                if (c.getRed() > colour.getRed() || c.getGreen() > colour.getGreen() || c.getBlue() > colour.getBlue())
                    ++strayPixels;
            }

        EXPECT_EQ (strayPixels, 0);
        // Empties the box between rounds, so that each side starts from no size and not from the
        // previous one.
        box.setSize (0, 0);
    }
}

TEST_F (ImageBoxTest, PicturesAreDecodedOffTheMessageThreadAndADeclaredHugeOneIsRefusedFromItsHeader)
{
    // A PNG whose header declares 16384 x 3906 pixels: decoded, it would take half a gigabyte.
    juce::Image small (juce::Image::RGB, 4, 4, true);
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat().writeImageToStream (small, encoded);
    auto bytes = encoded.getMemoryBlock();
    auto* header = static_cast<juce::uint8*> (bytes.getData());
    for (int i = 0; i < 4; ++i)
    {
        // In a PNG the width is at byte 16 and the height at byte 20, both with the highest byte
        // first: 16384 is written as 00 00 40 00 and 3906 as 00 00 0F 42.
        header[16 + i] = (juce::uint8) (16384u >> (24 - 8 * i));
        header[20 + i] = (juce::uint8) (3906u >> (24 - 8 * i));
    }
    const auto huge = root.getChildFile ("huge.png");
    ASSERT_TRUE (huge.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto refused = PictureLoader::load (huge);
    // The time is printed for information; no check depends on it.
    std::cout << "declared-huge PNG refused in " << juce::Time::getMillisecondCounterHiRes() - start << " ms\n";
    EXPECT_FALSE (refused.isValid());

    WebImageBox box;
    const auto room = writePicture (root.getChildFile ("room.png"), 40, 20);
    box.setImageFile (room);
    EXPECT_TRUE (box.isDecoding()) << "the call returns before the picture is decoded";
    ASSERT_TRUE (decoded (box));
    EXPECT_EQ (box.getPicture().getWidth(), 40);

    // The box still shows the 40-pixel picture here; a refusal has to clear it and not leave the
    // old one standing.
    box.setImageFile (huge);
    ASSERT_TRUE (decoded (box));
    EXPECT_FALSE (box.getPicture().isValid());

    // The picture asked for last is the one shown.
    box.setImageFile (room);
    // Asked for before the first decode has been waited for: the valid picture's result must not
    // appear in place of the refused one.
    box.setImageFile (huge);
    ASSERT_TRUE (decoded (box));
    EXPECT_FALSE (box.getPicture().isValid());
}

TEST_F (ImageBoxTest, TheLoadingTextGrowsByADotEachThirdOfASecond)
{
    // The rows sit on both sides of each change and fit whole steps of 334 ms on top of two dots:
    // 333 / 334 is 0, 667 / 334 is 1 and 668 / 334 is 2.
    struct { int ms; const char* text; } rows[] { { 0, ".." }, { 333, ".." }, { 334, "..." }, { 667, "..." }, { 668, "...." }, { 999, "...." } };
    for (auto r : rows)
        EXPECT_EQ (ImageBox::loadingText (r.ms), r.text) << r.ms;
}

TEST_F (ImageBoxTest, AFadedChangeReturnsTheBoxToItsBoundsVisibleAndOpaque)
{
    juce::Component parent;
    parent.setSize (300, 300);
    WebImageBox box;
    parent.addAndMakeVisible (box);
    box.setBounds (50, 50, 100, 100);
    box.setFade (true);

    // Unlike the other tests, this one does not wait for a decode: with fading on, the picture
    // must be there when the call returns.
    box.setImageURL (writePicture (root.getChildFile ("a.png"), 10, 10).getFullPathName());
    EXPECT_TRUE (box.getPicture().isValid()) << "the new picture is there at once";

    // The single child is the box itself, so anything the fade may have put beside it in the
    // parent must be gone as well.
    EXPECT_TRUE (hollowtap::test::pumpUntil ([&] { return box.isVisible() && box.getAlpha() == 1.0f
                                                          && box.getBounds() == juce::Rectangle<int> (50, 50, 100, 100)
                                                          && parent.getNumChildComponents() == 1; },
                                             hollowtap::test::eventCeilingMs));
}

} // namespace image_box_test
