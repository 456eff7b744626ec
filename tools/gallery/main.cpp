// hollowtap-gallery: draws the theme's pages (palette, icons, stock widgets, themed bases) into PNG
// files without a display, so a person can compare them theme by theme.
//
//   hollowtap-gallery --out DIR [--theme N] [--page NAME]
//   hollowtap-gallery --picture DRAWING.svg --size N --to FILE.png|FILE.jpg
//
// The second form renders one of the project's own drawings into a picture of N x N pixels (the
// sign-in pictures are made this way from their SVG sources).

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "GalleryPages.h"
#include "StatesPage.h"
#include "core/MySharedData.h"
#include "editor/PresetBrowser.h"
#include "engine/FFT.h"
#include "panels/FFTUI.h"
#include "ui/ImageBox.h"

namespace juce
{
// Defined in juce_events/native/juce_linux_Messaging.cpp (JUCE 7.0.5): dispatches the next pending
// message; with true it returns false at once when none is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Lets widgets that lay themselves out asynchronously (tree views, progress bars) settle. */
void settle()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** True while a picture view on the page still decodes its picture on the worker, a browser still
    searches or merges its matches, or the page still makes something it shows on another thread. */
bool anyDecoding (const juce::Component& c)
{
    if (auto* box = dynamic_cast<const ImageBox*> (&c); box != nullptr && box->isDecoding())
        return true;

    if (auto* browser = dynamic_cast<const SearchLayout*> (&c); browser != nullptr && browser->isSearching())
        return true;

    if (auto* page = dynamic_cast<const gallery::StatesPage*> (&c); page != nullptr && page->isStillMaking())
        return true;

    for (auto* child : c.getChildren())
        if (anyDecoding (*child))
            return true;

    return false;
}

/** Every live spectrum on the page judges its signal by the time its analyser last heard audio and
    fades its trail by a generator of its own from a known state: the page's final paint then draws
    the same whether the machine was quick or slow, and whatever numbers other threads drew from the
    shared generator. */
void fixLiveViews (juce::Component& c)
{
    if (auto* spectrum = dynamic_cast<FFTGraphView*> (&c); spectrum != nullptr && spectrum->getAnalyser() != nullptr)
    {
        spectrum->milliseconds = [analyser = spectrum->getAnalyser()] { return analyser->getLastBlockTime(); };
        spectrum->fadeRandom = [generator = std::make_shared<juce::Random> (1)] { return generator->nextFloat(); };
    }

    for (auto* child : c.getChildren())
        fixLiveViews (*child);
}

/** Settles the page, then waits for its pictures and searches, however long a loaded machine takes to decode them
    (a page drawn before would show some of them in one run and not in another). The ceiling, by the
    clock, only keeps a stuck decoder from hanging the tool. */
void settlePage (const juce::Component& page)
{
    settle();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    while (anyDecoding (page) && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        juce::Thread::sleep (1);
        settle();
    }
}

int fail (const juce::String& message)
{
    std::cerr << "hollowtap-gallery: " << message << std::endl;
    return 2;
}

bool writeImage (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    if (file.hasFileExtension ("jpg;jpeg"))
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.92f);
        return jpeg.writeImageToStream (image, out);
    }

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

int renderPicture (const juce::File& svg, int size, const juce::File& target)
{
    const auto xml = juce::parseXML (svg);
    auto drawable = xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;

    if (drawable == nullptr || size <= 0)
        return fail ("cannot read the drawing " + svg.getFullPathName());

    // The whole view box fills the picture, whatever part of it the drawing covers.
    const juce::Rectangle<float> viewBox (0.0f, 0.0f, (float) xml->getDoubleAttribute ("width"),
                                          (float) xml->getDoubleAttribute ("height"));

    if (viewBox.isEmpty())
        return fail ("the drawing has no width and height: " + svg.getFullPathName());

    const bool opaque = target.hasFileExtension ("jpg;jpeg");
    juce::Image image (opaque ? juce::Image::RGB : juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (image);

        if (opaque)
            g.fillAll (juce::Colours::white);

        drawable->draw (g, 1.0f, juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                     .getTransformToFit (viewBox, { 0.0f, 0.0f, (float) size, (float) size }));
    }

    return writeImage (image, target) ? 0 : fail ("cannot write " + target.getFullPathName());
}

/** Points the three data roots at a scratch folder unless the caller set them. */
juce::File redirectDataRoots()
{
    // A name of its own: two runs started at once would otherwise both find the same free name, and
    // the first to end would delete the folder under the other.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("hollowtap-gallery-" + juce::Uuid().toDashedString());
    bool used = false;

    for (auto* name : { "HOLLOWTAP_USER_DATA_ROOT", "HOLLOWTAP_MACHINE_DATA_ROOT", "HOLLOWTAP_DESKTOP_DIR" })
    {
        if (std::getenv (name) != nullptr)
            continue;

        const auto folder = scratch.getChildFile (name);
        folder.createDirectory();
        setenv (name, folder.getFullPathName().toRawUTF8(), 1);
        used = true;
    }

    return used ? scratch : juce::File();
}

int renderPages (const juce::File& outDir, int onlyTheme, const juce::String& onlyPage)
{
    // The shared state installs the style sheet and owns the textures the edge fade reads.
    juce::SharedResourcePointer<MySharedData> sharedData;

    const auto pages = gallery::pageNames();

    if (onlyPage.isNotEmpty() && ! pages.contains (onlyPage))
        return fail ("unknown page \"" + onlyPage + "\" (" + pages.joinIntoString (", ") + ")");

    if (! outDir.createDirectory())
        return fail ("cannot create " + outDir.getFullPathName());

    for (int theme = 0; theme < gallery::numThemes; ++theme)
    {
        if (onlyTheme >= 0 && theme != onlyTheme)
            continue;

        for (const auto& name : pages)
        {
            if (onlyPage.isNotEmpty() && name != onlyPage)
                continue;

            // Each page starts from the same state, whatever pages ran before it: views that vary
            // their drawing draw from the shared random generator.
            juce::Random::getSystemRandom().setSeed ((juce::int64) (pages.indexOf (name) * gallery::numThemes + theme + 1));
            auto page = gallery::makePage (name, theme);
            settlePage (*page);
            fixLiveViews (*page);
            juce::Random::getSystemRandom().setSeed (1); // the snapshot's paint draws from a known state too
            const auto image = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
            const auto file = outDir.getChildFile (name + "-t" + juce::String (theme) + ".png");

            if (! writeImage (image, file))
                return fail ("cannot write " + file.getFullPathName());

            std::cout << file.getFullPathName() << std::endl;
        }
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    auto option = [&args] (const juce::String& name) -> juce::String
    {
        const auto index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String();
    };

    const auto scratch = redirectDataRoots();
    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI gui;

        if (args.contains ("--picture"))
        {
            result = renderPicture (juce::File::getCurrentWorkingDirectory().getChildFile (option ("--picture")),
                                    option ("--size").getIntValue(),
                                    juce::File::getCurrentWorkingDirectory().getChildFile (option ("--to")));
        }
        else if (option ("--out").isEmpty())
        {
            result = fail ("usage: hollowtap-gallery --out DIR [--theme 0..2] [--page palette|icons|stock|bases]\n"
                           "       hollowtap-gallery --picture DRAWING.svg --size N --to FILE.png|FILE.jpg");
        }
        else
        {
            const auto theme = option ("--theme");

            if (theme.isNotEmpty() && (! theme.containsOnly ("0123456789")
                                       || ! juce::isPositiveAndBelow (theme.getIntValue(), gallery::numThemes)))
                result = fail ("unknown theme " + theme);
            else
                result = renderPages (juce::File::getCurrentWorkingDirectory().getChildFile (option ("--out")),
                                      theme.isEmpty() ? -1 : theme.getIntValue(), option ("--page"));
        }

        juce::DeletedAtShutdown::deleteAll();
    }

    if (scratch != juce::File())
        scratch.deleteRecursively();

    return result;
}
