/*
 * Checks the state that the processors of one process share through juce::SharedResourcePointer:
 * user data, look, textures, tempo, recent MIDI, registered processors and settings per product.
 * The shared object is built when the first pointer appears and destroyed when the last one goes,
 * so a pointer's scope stands for one run of the program. Tests about files plant them before that
 * scope opens, and those about saving at destruction read the file back after it has closed. The
 * user data comes out as a juce::ValueTree, which is a handle, so a property set on it in a test
 * changes the shared user itself. Saves of that tree are delayed at the start and spaced out
 * later, which is why some tests look at the disk while the object still lives and others wait for
 * a write.
 */
#include "shared_state_fixture.h"

#include "core/AtomicFileWriter.h"
#include "core/SafeValueTreeReader.h"
#include "core/ServiceConfig.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <set>

namespace shared_data_test
{

using hollowtap::test::ScopedEnvironment;
using hollowtap::test::SharedStateTest;
using hollowtap::test::pumpUntil;

namespace
{
    using Shared = juce::SharedResourcePointer<MySharedData>;

    juce::File userFile() { return settingsDir().getChildFile ("user"); }

    // Goes to the disk at each call, so a test can compare what was saved with what the live
    // object holds.
    juce::ValueTree readUserFile() { return SafeValueTreeReader::readFromFile (userFile()); }

    // Plants a file in the binary form of juce::ValueTree. The stream is flushed and closed on
    // return, so a shared state created afterwards finds the whole tree.
    void writeTree (const juce::File& file, const juce::ValueTree& tree)
    {
        // juce::FileOutputStream does not create missing parent folders, so without this the
        // stream would fail to open.
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        // A juce::FileOutputStream on an existing file starts at its end. Going back to 0 and
        // cutting the rest off replaces the old content; otherwise the new tree would follow the
        // old one and readers would still get the old one.
        out.setPosition (0);
        out.truncate();
        tree.writeToStream (out);
    }

    // Builds a reply with a fixed balance of 7 and a child of the same type as the product node,
    // so that taking it over has to deal with a child that is already there.
    juce::ValueTree signInReply (int id, const juce::String& email, double productVersion)
    {
        juce::ValueTree reply ("response");
        reply.setProperty ("id", id, nullptr);
        reply.setProperty ("email", email, nullptr);
        reply.setProperty ("balance", 7, nullptr);
        reply.appendChild (juce::ValueTree ("Hollowtap", { { "version", productVersion } }), nullptr);
        return reply;
    }

    // Counts direct children only. getChildWithName returns the first match and would hide
    // duplicates, which is what the callers look for.
    int countChildren (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        int count = 0;
        for (const auto& child : tree)
            count += child.hasType (type) ? 1 : 0;
        return count;
    }

    /** A host whose position the test sets. */
    struct FakeHost : juce::AudioPlayHead
    {
        PositionInfo info;
        juce::Optional<PositionInfo> getPosition() const override { return info; }
    };
}

//==============================================================================
TEST_F (SharedStateTest, AFreshMachineGetsAnEmptySignedOutUserWithTheProductNodeWrittenAtTheLatestAtDestruction)
{
    {
        // The inner scope ends the shared state's life, so the file read after it includes
        // whatever the destruction wrote.
        Shared shared;

        const auto userData = shared->getUserData();
        EXPECT_TRUE (userData.hasType ("userData"));
        EXPECT_EQ (shared->getUserId(), -1);
        EXPECT_FALSE (shared->is_Logged_In());
        EXPECT_EQ (shared->getEmail(), ServiceConfig::anonymousEmail());
        EXPECT_EQ (shared->getUserBalance(), 0.0f);
        EXPECT_FALSE (shared->isUserAdmin());

        const auto product = userData.getChildWithName ("Hollowtap");
        ASSERT_TRUE (product.isValid());
        // Compared as float on purpose: 0.2 held as a double and 0.2f widened to a double differ,
        // but both narrow to the same float.
        EXPECT_EQ ((float) product["version"], 0.2f);
        EXPECT_EQ (countChildren (userData, "Hollowtap"), 1);
        EXPECT_TRUE (userFile().existsAsFile()) << "a missing user file is created";

        EXPECT_EQ (shared->getDirectory(), desktopDir().getFullPathName());
    }

    // The directory is expected in the file although the live tree does not carry it as a
    // property; it is added to what gets written.
    const auto stored = readUserFile();
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ ((float) stored.getChildWithName ("Hollowtap")["version"], 0.2f);
    EXPECT_EQ (stored["directory"].toString(), desktopDir().getFullPathName());
}

TEST_F (SharedStateTest, TheSharedStateStartsWithTheDefaultDeviceSetupSwitchesOffAndAStyleSheetAsDefaultLook)
{
    Shared shared;

    EXPECT_EQ (shared->getSampleRate(), 44100.0);
    EXPECT_EQ (shared->getBlockSize(), 512);
    EXPECT_EQ (shared->getDeviceSetup().sampleRate, 44100.0);
    EXPECT_EQ (shared->getDeviceSetup().bufferSize, 512);
    EXPECT_FALSE (shared->debugView.load());
    EXPECT_FALSE (shared->noGraphPainting.load());
    EXPECT_FALSE (shared->noAudioProcessing.load());
    EXPECT_EQ (shared->modLinkColour, juce::Colours::blue);

    // The cast works on the address, so a default look of another class gives null and a failed
    // assertion instead of an exception.
    auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (styleSheet, nullptr);

    // Asks for an entry in the look's own table. findColour on an id without one would only give a
    // fallback colour, which could pass unnoticed.
    for (int id : { 10000, 10001, 10002, 10005, 10006, 10010, 10017, 10020, 10021, 10023, 10028, 10029, 10034 })
        EXPECT_TRUE (styleSheet->isColourSpecified (id)) << id;

    // Indexes 0 and 99 are the ends of the range expected to hold an icon; 100 is the first one
    // past it and must give null, not read beyond the icons.
    EXPECT_NE (styleSheet->getIcon (0), nullptr);
    EXPECT_NE (styleSheet->getIcon (99), nullptr);
    EXPECT_EQ (styleSheet->getIcon (100), nullptr);

    // Another look and feel as default: the next refresh puts a StyleSheet back.
    juce::LookAndFeel_V4 other;
    juce::LookAndFeel::setDefaultLookAndFeel (&other);
    // Also needed for lifetime: the other look lives on the stack, so it has to stop being the
    // default before the test returns.
    shared->refreshStyleSheet();
    EXPECT_NE (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (SharedStateTest, TheTexturesHaveTheirSizesAndTheSoftSquareIsBrightestInTheMiddle)
{
    Shared shared;

    const auto& soft = shared->getTexture (MySharedData::softSquareTexture);
    const auto& colour = shared->getTexture (MySharedData::colourNoiseTexture);
    const auto& grey = shared->getTexture (MySharedData::greyNoiseTexture);

    EXPECT_EQ (soft.getBounds(), juce::Rectangle<int> (128, 128));
    EXPECT_EQ (soft.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (colour.getBounds(), juce::Rectangle<int> (128, 128));
    EXPECT_EQ (colour.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (grey.getBounds(), juce::Rectangle<int> (256, 256));

    EXPECT_EQ (soft.getPixelAt (0, 0).getAlpha(), 0) << "the rounded corner stays clear";
    // Compares the centre with a point four pixels from the left edge at the same height, so the
    // difference comes from the distance to the edge and not from a corner.
    EXPECT_GT (soft.getPixelAt (64, 64).getAlpha(), soft.getPixelAt (4, 64).getAlpha());
    EXPECT_TRUE (colour.getPixelAt (17, 33).isOpaque());

    // Random levels: a 256 x 256 image of one level would be a broken generator.
    std::set<int> levels;
    // One row gives 256 samples of at most 256 levels. If the levels are evenly spread, about 162
    // different ones are to be expected (256 times 1 - 1/e), so a limit of 100 leaves ample room
    // for chance.
    for (int x = 0; x < 256; ++x)
        levels.insert (grey.getPixelAt (x, 7).getAlpha());
    EXPECT_GT (levels.size(), 100u);
}

//==============================================================================
TEST_F (SharedStateTest, SignInDataArrivingInTheFirstSecondsAreWrittenLaterNotLost)
{
    {
        Shared shared;
        // The getters below must see the reply at once, in memory, although the file gets it
        // later.
        shared->update_ML_UserData (signInReply (42, "someone@example.com", 0.2));

        EXPECT_EQ (shared->getUserId(), 42);
        EXPECT_TRUE (shared->is_Logged_In());
        EXPECT_EQ (shared->getEmail(), "someone@example.com");
        EXPECT_EQ (shared->getUserBalance(), 7.0f);

        // Holds only while the test is still inside the save delay. The id then reaches the disk
        // through the destruction at the end of this scope, which must write a save that is still
        // waiting.
        EXPECT_FALSE (readUserFile().hasProperty ("id")) << "within the first seconds the save waits";
    }

    const auto stored = readUserFile();
    EXPECT_EQ ((int) stored["id"], 42);
    EXPECT_EQ (stored["email"].toString(), "someone@example.com");
}

TEST_F (SharedStateTest, RepeatedRepliesReplaceTheirChildrenInsteadOfAppendingCopies)
{
    Shared shared;
    // The two replies differ only in the version, so the surviving child tells which of them won:
    // 0.4, the later one.
    shared->update_ML_UserData (signInReply (42, "someone@example.com", 0.3));
    shared->update_ML_UserData (signInReply (42, "someone@example.com", 0.4));

    const auto userData = shared->getUserData();
    EXPECT_EQ (countChildren (userData, "Hollowtap"), 1);
    EXPECT_EQ ((double) userData.getChildWithName ("Hollowtap")["version"], 0.4);
}

TEST_F (SharedStateTest, AUserFileWithDuplicateChildrenFromOlderVersionsIsHealedByTheNextReply)
{
    // Three children of one type, as repeated appending would leave them. Replacing only the first
    // match would end with three again (3 - 1 + 1), so the expected count of 1 needs all old ones
    // removed.
    juce::ValueTree old ("userData");
    for (int i = 0; i < 3; ++i)
        old.appendChild (juce::ValueTree ("Hollowtap", { { "version", 0.1 } }), nullptr);
    writeTree (userFile(), old);

    Shared shared;
    shared->update_ML_UserData (signInReply (1, "a@example.com", 0.5));
    EXPECT_EQ (countChildren (shared->getUserData(), "Hollowtap"), 1);
}

TEST_F (SharedStateTest, LogoutForgetsTheUserOnDiskEvenInTheFirstSeconds)
{
    juce::ValueTree signedIn ("userData");
    signedIn.setProperty ("id", 5, nullptr);
    signedIn.setProperty ("email", "someone@example.com", nullptr);
    // A child that is not a product node, to show that logging out drops children of other types
    // too.
    signedIn.appendChild (juce::ValueTree ("Extra"), nullptr);
    writeTree (userFile(), signedIn);

    {
        Shared shared;
        // Confirms that the planted file was read; without it, the -1 after logging out would
        // prove nothing.
        EXPECT_EQ (shared->getUserId(), 5);

        shared->logout();
        EXPECT_EQ (shared->getUserId(), -1);
        // Zero children means that the product node goes as well, not just the identity.
        EXPECT_EQ (shared->getUserData().getNumChildren(), 0);
    }

    // Read after the shared state has gone, so neither the logout nor a last save at destruction
    // may bring the old user back. The file must still hold a readable tree, only an empty one.
    const auto stored = readUserFile();
    ASSERT_TRUE (stored.isValid());
    EXPECT_FALSE (stored.hasProperty ("id"));
    EXPECT_FALSE (stored.hasProperty ("email"));
    EXPECT_EQ (stored.getNumChildren(), 0);
}

TEST_F (SharedStateTest, AStoredDirectoryIsUsedOnlyWhenTheFolderExists)
{
    const auto existing = root.getChildFile ("work");
    existing.createDirectory();

    struct Row { juce::String stored; juce::String expected; const char* shows; };
    const Row rows[] = {
        { existing.getFullPathName(), existing.getFullPathName(), "an existing folder is taken" },
        { root.getChildFile ("gone").getFullPathName(), desktopDir().getFullPathName(), "a vanished folder falls back to the desktop" },
        { "relative/path", desktopDir().getFullPathName(), "a relative path falls back to the desktop" },
    };

    for (const auto& row : rows)
    {
        // Written while no shared state lives: the one from the previous row ended with its
        // iteration, so its closing save cannot replace the planted directory.
        writeTree (userFile(), juce::ValueTree ("userData", { { "directory", row.stored } }));
        Shared shared;
        EXPECT_EQ (shared->getDirectory(), row.expected) << row.shows;
    }
}

TEST_F (SharedStateTest, AnUnreadableUserFileGivesAFreshSignedOutUser)
{
    juce::MemoryOutputStream valid;
    juce::ValueTree ("userData", { { "id", 9 }, { "email", "x@example.com" } }).writeToStream (valid);
    // Cuts three bytes off the end, so the tree starts out well formed and fails only near its
    // end, after the id has been read.
    const auto truncated = juce::MemoryBlock (valid.getData(), valid.getDataSize() - 3);

    // The length 9 covers the seven letters and the two control bytes, without the terminating
    // null.
    const juce::MemoryBlock contents[] = { juce::MemoryBlock ("garbage\x01\x02", 9), truncated, juce::MemoryBlock() };

    for (const auto& content : contents)
    {
        userFile().getParentDirectory().createDirectory();
        userFile().replaceWithData (content.getData(), content.getSize());

        Shared shared;
        EXPECT_EQ (shared->getUserId(), -1);
        // Zero properties shows that a partly read tree is dropped as a whole: the id 9 from the
        // truncated file must not survive.
        EXPECT_EQ (shared->getUserData().getNumProperties(), 0);
        EXPECT_TRUE (shared->getUserData().getChildWithName ("Hollowtap").isValid());
    }
}

TEST_F (SharedStateTest, UserGettersFallBackInTheirOrder)
{
    Shared shared;
    // A second handle to the live tree, so the properties set below are visible to the getters
    // without any further call.
    auto userData = shared->getUserData();

    userData.setProperty ("hub_id", "hub-77", nullptr);
    EXPECT_TRUE (shared->is_Logged_In()) << "a partner account alone signs the user in";
    // With no email stored, the partner id takes its place ahead of the anonymous address.
    EXPECT_EQ (shared->getEmail(), "hub-77");
    EXPECT_EQ (shared->getUserBalance(), 0.0f) << "no balance stored";

    userData.setProperty ("balance", 12.5, nullptr);
    EXPECT_EQ (shared->getUserBalance(), 12.5f);
    shared->setUserBalance (250);
    EXPECT_EQ (shared->getUserBalance(), 250.0f);

    userData.setProperty ("user_name", "nick", nullptr);
    EXPECT_EQ (shared->getUserName(), "nick");
    // Both names are now stored, and the full name wins over the user name whichever was set
    // first.
    userData.setProperty ("name", "Full Name", nullptr);
    EXPECT_EQ (shared->getUserName(), "Full Name");
}

TEST_F (SharedStateTest, AdministratorsAreRecognisedByExactIdentityIgnoringCaseOnly)
{
    // Two identities separated by a comma and a space. The space must not count as part of the
    // second one, or the configured address below would not match.
    const ScopedEnvironment admins ("HOLLOWTAP_ADMIN_IDENTITIES", "boss, Admin@Example.com");

    struct Row { const char* property; const char* value; bool admin; const char* shows; };
    const Row rows[] = {
        { "email", "admin@example.com", true, "the configured address" },
        { "email", "ADMIN@EXAMPLE.COM", true, "case does not matter" },
        { "email", "admin@example.com.evil.net", false, "a longer address holding an identity is not it" },
        { "email", "notadmin@example.com", false, "nor is one that ends with it" },
        { "email", "boss@elsewhere.com", false, "nor one that starts with the user name" },
        { "hub_id", "BOSS", true, "the user name through the partner id" },
    };

    for (const auto& row : rows)
    {
        Shared shared;
        auto userData = shared->getUserData();
        // The shared state of the row before may have saved its identity to the user file, which
        // this one reads at its start. Without the reset, an earlier administrator could decide a
        // later row.
        userData.removeAllProperties (nullptr);
        userData.setProperty (row.property, juce::String (row.value), nullptr);
        EXPECT_EQ (shared->isUserAdmin(), row.admin) << row.shows;
    }

    Shared shared;
    // The last row leaves an administrator's partner id behind, so it has to be removed before
    // testing that nobody is signed in.
    shared->getUserData().removeAllProperties (nullptr);
    EXPECT_FALSE (shared->isUserAdmin()) << "nobody signed in";
}

TEST_F (SharedStateTest, ProductNodesAreNamedByLettersDigitsAndUnderscoresOnly)
{
    Shared shared;

    // Dropping the spaces, colon, dot, brackets and exclamation mark leaves "MyProductv20beta_x";
    // the underscore stays. Names that differ only in dropped characters therefore share one node.
    const auto node = shared->getProductNode ("My Product: v2.0 (beta)_x!");
    ASSERT_TRUE (node.isValid());
    EXPECT_TRUE (node.hasType ("MyProductv20beta_x"));
    // Equality of juce::ValueTree means the same underlying node, not equal content, so a second
    // node with the same type would fail here.
    EXPECT_EQ (shared->getProductNode ("My-Product v2.0 beta_x"), node) << "the same key finds the same child";
    EXPECT_EQ (shared->getProductNode(), shared->getUserData().getChildWithName ("Hollowtap"));
    EXPECT_FALSE (shared->getProductNode (" .:- ").isValid()) << "nothing left to name a child";

    // Saved as "Window 1" and read as "Window1", which reduce to the same key. Only the size comes
    // back: the position 5, 6 is read as 0, 0.
    shared->setSavedBounds ("Window 1", { 5, 6, 300, 200 });
    EXPECT_EQ (shared->getSavedBounds ("Window1"), juce::Rectangle<int> (0, 0, 300, 200));
    EXPECT_EQ (shared->getSavedBounds ("Unknown"), juce::Rectangle<int>());
}

//==============================================================================
TEST_F (SharedStateTest, MeasureLengthFollowsRateTempoAndTimeSignature)
{
    Shared shared;

    // The expected length is rate * 60 / tempo * beats: 48000 * 60 / 120 = 24000 samples per beat,
    // so 4 beats give 96000 and 6 give 144000. The denominator plays no part, and the beats are
    // held between 2 and 20, hence 48000 for a numerator of 1 and 480000 for 32. Without a rate
    // the result is a fixed 44100, not the 88200 that four beats at a rate of 44100 would give.
    struct Row { double rate; double bpm; int numerator; int denominator; int expected; const char* shows; };
    const Row rows[] = {
        { 48000.0, 120.0, 4, 4, 96000, "4/4 at 120 bpm: two seconds" },
        { 48000.0, 120.0, 6, 8, 144000, "6/8 counts six beats" },
        { 48000.0, 120.0, 1, 4, 48000, "a numerator of 1 counts two beats" },
        { 48000.0, 120.0, 32, 4, 480000, "a numerator above 20 counts twenty" },
        { 44100.0, 90.0, 3, 4, (int) (44100.0 * 60.0 / 90.0 * 3.0), "3/4 at 90 bpm" },
        { 48000.0, 0.0, 4, 4, 96000, "a tempo of 0 takes half a second per beat" },
        { 0.0, 120.0, 4, 4, 44100, "no sample rate" },
    };

    for (const auto& row : rows)
    {
        FakeHost host;
        host.info.setBpm (row.bpm);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { row.numerator, row.denominator });
        // Tempo and time signature reach the shared state through this call, so it has to come
        // before the length is asked for, and again for each row's new host.
        shared->getPlayHead().updateFromDAW (&host);
        shared->setSampleRateAndBlockSize (row.rate, 256);

        EXPECT_EQ (shared->getMeasureLengthSamples(), row.expected) << row.shows;
    }
}

TEST_F (SharedStateTest, TheMidiRingStartsWithPlaceholdersAndWrapsAfterTwentyMessages)
{
    Shared shared;
    auto& ring = shared->getMidiRing();

    EXPECT_EQ (SharedMidiRing::size, 20);
    EXPECT_EQ (ring.getWriteIndex(), 0);

    // An unused slot still holds a proper message, so a reader may take any slot before twenty
    // messages have come in.
    for (int slot = 0; slot < SharedMidiRing::size; ++slot)
    {
        const auto message = ring.getMessage (slot);
        EXPECT_TRUE (message.isNoteOn());
        EXPECT_EQ (message.getChannel(), 1);
        EXPECT_EQ (message.getNoteNumber(), 1);
        EXPECT_EQ (message.getVelocity(), 127);
    }

    // Each message carries its number as controller value and as time stamp. Numbers 0 to 19 fill
    // the slots in order, then 20, 21 and 22 overwrite slots 0, 1 and 2, which leaves the write
    // index at 23 - 20 = 3.
    for (int i = 0; i < 23; ++i)
        ring.store (juce::MidiMessage::controllerEvent (2, 7, i).withTimeStamp (i));

    EXPECT_EQ (ring.getWriteIndex(), 3);
    EXPECT_EQ (ring.getMessage (2).getControllerValue(), 22) << "the 23rd message went to slot 2";
    EXPECT_EQ (ring.getMessage (3).getControllerValue(), 3) << "slot 3 still holds the 4th";
    EXPECT_EQ (ring.getMessage (2).getTimeStamp(), 22.0);
    EXPECT_EQ (ring.getMessage (2).getChannel(), 2);

    // Five data bytes become seven with the start and end bytes of a system exclusive message. The
    // skipped message must not move the index, or a slot would count as written while holding old
    // data.
    const juce::uint8 sysexData[] = { 1, 2, 3, 4, 5 };
    ring.store (juce::MidiMessage::createSysExMessage (sysexData, 5));
    EXPECT_EQ (ring.getWriteIndex(), 3) << "a message too long for the audio thread to copy is skipped";
}

TEST_F (SharedStateTest, TheRegistryKeepsEachProcessorOnce)
{
    Shared shared;

    // The registry only stores the pointers; these two never get dereferenced.
    int first = 0, second = 0;
    auto* a = reinterpret_cast<InternalPlugin*> (&first);
    auto* b = reinterpret_cast<InternalPlugin*> (&second);

    shared->registerInstance (a);
    shared->registerInstance (b);
    // Registering again must neither add a second entry nor change the order.
    shared->registerInstance (a);
    EXPECT_EQ (shared->getRegisteredInstances(), (juce::Array<InternalPlugin*> { a, b }));

    // One call removes the processor although it was registered twice, so registrations are not
    // counted.
    shared->deregisterInstance (a);
    EXPECT_EQ (shared->getRegisteredInstances(), (juce::Array<InternalPlugin*> { b }));
    // Empties the registry while both addresses are still valid: the two integers go out of scope
    // before the shared state does.
    shared->deregisterInstance (b);
}

//==============================================================================
TEST_F (SharedStateTest, ASettingsFileIsReadIntoAllSettingsOnTheFirstRequestOnly)
{
    juce::ValueTree stored ("Hollowtap");
    stored.setProperty ("loaded", true, nullptr);
    stored.setProperty ("pluginName", "Hollowtap", nullptr);
    stored.appendChild (juce::ValueTree ("Mix", { { "inverted", true } }), nullptr);
    // Must be on disk before the first request for this product, as that is the only one that
    // reads the file.
    writeTree (settingsDir().getChildFile ("Hollowtap.settings"), stored);

    Shared shared;
    const auto settings = shared->getSettingsFor ("Hollowtap");

    // Compares content, children included, so reading may neither lose nor add a property. The
    // comparison after the file is deleted is a stricter one: it asks for the very same node.
    EXPECT_TRUE (settings.isEquivalentTo (stored));
    EXPECT_EQ (settings.getParent(), shared->getAllSettings());

    settingsDir().getChildFile ("Hollowtap.settings").deleteFile();
    EXPECT_EQ (shared->getSettingsFor ("Hollowtap"), settings) << "later requests do not read again";

    EXPECT_EQ (shared->getSettingsFor ("Other").getNumProperties(), 0) << "no file: empty settings";
    EXPECT_FALSE (shared->getSettingsFor ({}).isValid());
    EXPECT_EQ (shared->getSettingsFor ("../user").getNumProperties(), 0) << "no reading outside the folder";
}

TEST_F (SharedStateTest, ACorruptTruncatedOrHostileSettingsFileLeavesTheSettingsEmptyAndTheFileUntouched)
{
    juce::MemoryOutputStream valid;
    juce::ValueTree ("Hollowtap", { { "loaded", true }, { "pluginName", "Hollowtap" } }).writeToStream (valid);

    juce::MemoryOutputStream inflated;   // a property count far beyond the bytes present
    inflated.writeString ("Hollowtap");
    // The type name is followed by a count of 2147483647 properties and then nothing. A reader
    // that reserved room by that count, or looped over it, would run out of memory or time.
    inflated.writeCompressedInt (0x7fffffff);

    juce::MemoryOutputStream deep;       // a hundred thousand nested children
    for (int i = 0; i < 100000; ++i)
    {
        // One level is a type name, no properties and one child, which is the next level. That
        // takes five bytes, so half a megabyte describes a nesting that a reader calling itself
        // once per level could not survive.
        deep.writeString ("n");
        deep.writeCompressedInt (0);
        deep.writeCompressedInt (1);
    }

    struct Row { juce::MemoryBlock bytes; const char* shows; };
    const Row rows[] = {
        { juce::MemoryBlock ("\xff\xfe not a tree at all", 20), "garbage" },
        { juce::MemoryBlock (valid.getData(), valid.getDataSize() - 1), "truncated by one byte" },
        { inflated.getMemoryBlock(), "inflated property count" },
        { deep.getMemoryBlock(), "nesting deep enough to overflow the stack" },
    };

    for (const auto& row : rows)
    {
        const auto file = settingsDir().getChildFile ("Hollowtap.settings");
        file.getParentDirectory().createDirectory();
        file.replaceWithData (row.bytes.getData(), row.bytes.getSize());

        {
            Shared shared;
            const auto settings = shared->getSettingsFor ("Hollowtap");
            // The settings must be valid though empty, so that callers can go on to fill them. In
            // the truncated row the first property is complete in the file, yet it must not be
            // kept either.
            EXPECT_TRUE (settings.isValid()) << row.shows;
            EXPECT_EQ (settings.getNumProperties(), 0) << row.shows;
            EXPECT_EQ (settings.getNumChildren(), 0) << row.shows;
        }

        // Read after the inner scope has closed, so the check also covers anything the shared
        // state might write at its destruction.
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_EQ (after, row.bytes) << row.shows;
    }
}

//==============================================================================
TEST_F (SharedStateTest, AFailedFileWriteLeavesTheOldFileAndNoTemporaryBehind)
{
    const auto file = root.getChildFile ("data");
    ASSERT_TRUE (AtomicFileWriter::write (file, juce::MemoryBlock ("old", 3)).wasOk());

    const auto result = AtomicFileWriter::write (file, [] (juce::OutputStream& out)
    {
        // These bytes are already in the stream when the callback reports failure, so the old
        // content survives only if they went somewhere other than the target file.
        out.writeString ("half of the new cont");
        return false;
    });

    EXPECT_TRUE (result.failed());
    EXPECT_EQ (file.loadFileAsString(), "old");
    // The count is not recursive and expects just the target itself, so a leftover under any name
    // would be noticed.
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFiles), 1) << "the temporary file is gone";

    // A failed write must not stand in the way of the next one to the same file.
    ASSERT_TRUE (AtomicFileWriter::write (file, juce::MemoryBlock ("new", 3)).wasOk());
    EXPECT_EQ (file.loadFileAsString(), "new");
}

TEST_F (SharedStateTest, EmptyingTheUserDataPropertyByPropertyAfterTheFirstSecondsIsAFewWritesAndEnds)
{
    Shared shared;
    auto user = shared->getUserData();

    // The first save waits for the end of the first seconds; from then on saves are at once.
    user.setProperty ("marker", 1, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return shared->getUserFileWriteCount() > 0; },
                            (int) MySharedData::userDataSaveDelayMs + 20000));
    // The baseline is taken after the delayed first save, so only writes caused by the burst are
    // counted.
    const auto before = shared->getUserFileWriteCount();

    for (int i = 0; i < 300; ++i)
        user.setProperty ("p" + juce::String (i), i, nullptr);

    // juce::ValueTree removes the properties one at a time and notifies its listeners after each.
    // A save that set a property on this tree from such a notification would give the loop
    // something new to remove each time, and it might not end.
    user.removeAllProperties (nullptr);
    EXPECT_EQ (user.getNumProperties(), 0) << "no save writes into the tree it saves";

    // The burst is carried by one write at once and one when the interval has passed.
    ASSERT_TRUE (pumpUntil ([&] { return readUserFile().isValid() && ! readUserFile().hasProperty ("marker"); },
                            (int) MySharedData::userDataWriteIntervalMs + 20000));
    // The 300 additions and the removals after them make some 600 changes. Two writes are expected
    // to carry them, and the limit of 3 leaves room for one more.
    EXPECT_LE (shared->getUserFileWriteCount() - before, 3);
    EXPECT_EQ (user.getNumProperties(), 0);
    EXPECT_TRUE (readUserFile().hasProperty ("directory")) << "the folder is written to the file";
}

} // namespace shared_data_test
