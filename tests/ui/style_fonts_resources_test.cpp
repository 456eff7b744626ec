/*
 * Checks what the style takes from data built into the binary: the two typefaces and the embedded
 * drawings and pictures. The font tests compare typeface pointers, so they tell one shared face
 * from an equal copy. The resource tests look data up by name, compare it with the source tree,
 * and parse it with the framework's own readers, which catches content they cannot show. The last
 * test looks in the built bundle, so that has to exist before the tests run.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"
#include "support/TestEnvironment.h"
#include "ui/Style.h"

#include <regex>
#include <string>

namespace style_fonts_resources_test
{

TEST (StyleFonts, ItalicFontsGetTheItalicFaceAndEveryOtherFontTheRegularOne)
{
    StyleSheet sheet;
    const auto& faces = sheet.getTypefaces();
    // The assertions stop the test here on a missing face, because the names and styles are read
    // through these pointers at the end.
    ASSERT_NE (faces.regular, nullptr);
    ASSERT_NE (faces.italic, nullptr);
    EXPECT_NE (faces.regular.get(), faces.italic.get());

    // Only the italic flag may decide. Weight, size and even a different family name must all lead
    // back to the same two faces.
    struct Row { const char* what; juce::Font font; bool italic; };
    const Row rows[] {
        { "plain", juce::Font (12.0f), false },
        { "bold", juce::Font (30.0f, juce::Font::bold), false },
        { "another family", juce::Font ("DejaVu Serif", 9.0f, juce::Font::plain), false },
        { "italic", juce::Font (12.0f, juce::Font::italic), true },
        { "bold italic", juce::Font (14.0f, juce::Font::bold | juce::Font::italic), true },
    };

    for (const auto& row : rows)
        EXPECT_EQ (sheet.getTypefaceForFont (row.font).get(), (row.italic ? faces.italic : faces.regular).get()) << row.what;

    EXPECT_EQ (faces.regular->getName(), "Poppins");
    EXPECT_EQ (faces.regular->getStyle(), "SemiBold");
    EXPECT_EQ (faces.italic->getStyle(), "SemiBold Italic");
}

TEST (StyleFonts, EverySheetSharesOnePairAndTheDefaultSheetSetsFrameworkFontsInPoppins)
{
    auto& defaultSheet = StyleSheet::installAsDefault();
    // This is a counted copy of the pointer, so the face it refers to stays alive and can be
    // compared even after other owners have let go.
    const auto regular = defaultSheet.getTypefaces().regular;

    {
        StyleSheet second;
        // Comparing addresses proves that both sheets refer to the very same pair, not to two
        // pairs with equal contents.
        EXPECT_EQ (&second.getTypefaces(), &defaultSheet.getTypefaces());
        EXPECT_EQ (second.getTypefaces().regular.get(), regular.get());
    }

    // The private sheet is gone; the default's pair lives on.
    EXPECT_EQ (defaultSheet.getTypefaces().regular.get(), regular.get());
    // This font names neither a sheet nor a family. It gets its face through the default look,
    // which is why the sheet had to be installed first.
    EXPECT_EQ (juce::Font (12.0f).getTypefacePtr()->getName(), "Poppins");
    EXPECT_EQ (themeFont (16.0f, juce::Font::italic).getTypefacePtr().get(), defaultSheet.getTypefaces().italic.get());
}

//==============================================================================
namespace
{
// Finds a resource in the source tree, whose path is compiled in, so the tests need that tree in
// place when they run.
juce::File resourceFile (const char* name)
{
    return juce::File (HOLLOWTAP_TEST_SOURCE_DIR).getChildFile ("src/ui/resources").getChildFile (name);
}
} // namespace

TEST (EmbeddedResources, ALookupByNameGivesTheFileAndAnUnknownNameGivesNothing)
{
    // The size starts at an impossible value, so a lookup that forgot to set it would be noticed.
    int size = -1;
    const auto* knob = BinaryData::getNamedResource ("knob_svg", size);
    ASSERT_NE (knob, nullptr);

    juce::MemoryBlock file;
    ASSERT_TRUE (resourceFile ("knob.svg").loadFileAsData (file));
    EXPECT_EQ ((size_t) size, file.getSize());
    EXPECT_EQ (std::memcmp (knob, file.getData(), file.getSize()), 0);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("knob_svg"), "knob.svg");

    // A failed lookup must reset the size as well as return null. Starting from 7 shows that it
    // really writes the 0, so a caller cannot pair a stale size with no data.
    size = 7;
    EXPECT_EQ (BinaryData::getNamedResource ("no_such_svg", size), nullptr);
    EXPECT_EQ (size, 0);
    size = 7;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    // Only the nine resources in use are carried.
    EXPECT_EQ (BinaryData::namedResourceListSize, 9);
}

TEST (EmbeddedResources, KnobDrawingsAndSignInPicturesLoadAtTheirSizes)
{
    struct Drawing { const char* name; float width, height; };

    for (const auto& d : { Drawing { "knob_svg", 133, 133 }, Drawing { "knob_highlights_svg", 133, 133 },
                           Drawing { "knob_highlights_rot_svg", 133, 133 }, Drawing { "knob_track_svg", 161, 160 } })
    {
        SCOPED_TRACE (d.name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (d.name, size);
        ASSERT_NE (data, nullptr);

        // The length is passed along, so the reading does not depend on a terminating zero after
        // the data.
        const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("viewBox"),
                   "0 0 " + juce::String ((int) d.width) + " " + juce::String ((int) d.height));

        auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr);
        // Everything drawn lies in the view box (a 2-wide outline may reach a pixel past it).
        EXPECT_TRUE (juce::Rectangle<float> (0, 0, d.width, d.height).expanded (1.0f).contains (drawable->getDrawableBounds()))
            << drawable->getDrawableBounds().toString();
        // An empty drawing would pass the bounds check above. At least 15 % of the width, about 20
        // of 133 units, shows that something was really drawn.
        EXPECT_GT (drawable->getDrawableBounds().getWidth(), d.width * 0.15f);

        // The knob code tints by replacing exactly these spellings, and the framework's reader knows
        // no masks, filters or blend modes.
        const auto text = std::string (data, (size_t) size);
        // Matches the colour attributes written with double quotes. Leaving the letter u out of
        // the value skips references of the form url(#...), which name a gradient and not a
        // colour.
        const std::regex colour ("(stop-color|fill|stroke)=\"([^\"u]*)\"");

        for (auto it = std::sregex_iterator (text.begin(), text.end(), colour); it != std::sregex_iterator(); ++it)
        {
            // Group 1 is the attribute's name and group 2 its value. A colour in lower-case hex,
            // in short form or by another name fails here, since replacing the exact spelling
            // would miss it.
            const auto value = (*it)[2].str();
            EXPECT_TRUE (value == "white" || value == "none" || std::regex_match (value, std::regex ("#[0-9A-F]{6}")))
                << value;
        }

        for (auto* unsupported : { "<mask", "<filter", "mix-blend-mode", "mask=" })
            EXPECT_EQ (text.find (unsupported), std::string::npos) << unsupported;
    }

    struct Picture { const char* name; const char* format; int size; };

    for (const auto& p : { Picture { "gmail_logo_jpg", "JPEG", 1920 }, Picture { "quillhub_logo_png", "PNG", 300 },
                           Picture { "Marrowlake_Logo_png", "PNG", 430 } })
    {
        SCOPED_TRACE (p.name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (p.name, size);
        ASSERT_NE (data, nullptr);

        // With false the stream reads the embedded bytes in place and makes no copy; they last as
        // long as the program.
        juce::MemoryInputStream stream (data, (size_t) size, false);
        auto* format = juce::ImageFileFormat::findImageFormatForStream (stream);
        ASSERT_NE (format, nullptr);
        // The format is detected from the bytes themselves, so a file whose name promises another
        // format is caught.
        EXPECT_EQ (format->getFormatName(), p.format);

        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        // One number serves for both sides, because all three pictures are square.
        EXPECT_EQ (image.getWidth(), p.size);
        EXPECT_EQ (image.getHeight(), p.size);
    }
}

TEST (EmbeddedResources, TheBundleCarriesTheFontLicence)
{
    const auto licence = hollowtap::test::builtBundle().getChildFile ("Contents/Resources/OFL.txt");
    ASSERT_TRUE (licence.existsAsFile());
    EXPECT_TRUE (licence.loadFileAsString().contains ("SIL Open Font License, Version 1.1"));
}

} // namespace style_fonts_resources_test
