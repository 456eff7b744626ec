/*
 * Binds MIDI messages to a parameter: a message is learned, kept as a mapping in memory and in a
 * settings tree, and later matched to produce normalised values. Learning starts with mapNextMidi;
 * the audio side parks the first suitable message in a one-place slot, and the hand-over poll
 * turns it into a mapping through mapMidiCommand. The mapping list is shared under a spin lock
 * that the audio side merely tries, while atomics such as learnMode and numMappings let it leave
 * early without the lock. loadMap rebuilds the list from stored entries, and the glow and menu
 * code show the learning state to the user.
 */
#include "core/MidiLearners.h"

#include "core/FiniteVar.h"
#include "core/UserNotice.h"

#include <cmath>

namespace
{
const juce::Identifier midiMapId { "midiMap" };
const juce::Identifier mapEntryId { "mapEntry" };

// These names are the stored format: makeMapEntry writes them and readMapEntry and
// setAsFineMessage look them up. After renaming one, entries already saved read as if that
// property were absent.
const juce::Identifier deviceKey { "device" };
const juce::Identifier typeKey { "type" };
const juce::Identifier channelKey { "channel" };
const juce::Identifier numberKey { "number" };
const juce::Identifier valueKey { "midiValueNormalized" };
const juce::Identifier deviceModeKey { "deviceMode" };
const juce::Identifier fineKey { "fine" };
const juce::Identifier controllerNumberKey { "controllerNumber" };
const juce::Identifier controllerValueKey { "controllerValue" };

/** One coarse controller step, 1/127. */
constexpr float fineStep = 0.007874016f;

// The highest wheel position, 16383, divided by this gives about 1.016, so a wheel value can
// exceed 1 and code that needs 0..1 must clamp it.
constexpr float pitchWheelScale = 16129.0f;

/** Status nibble check on the raw bytes, so that no message object is built for events we skip. */
bool isNoteOrController (const juce::MidiMessageMetadata& event) noexcept
{
    // Two-byte events such as program changes end here, which also keeps the read of the first
    // byte below within bounds.
    if (event.numBytes < 3)
        return false;

    // The low nibble holds the channel, so masking it off accepts every channel: 0x93, a note-on
    // on channel 4, becomes 0x90.
    const auto status = event.data[0] & 0xf0;
    return status == 0x80 || status == 0x90 || status == 0xb0;
}

// Builds the stored form of a mapping without attaching it to a tree; mapMidiCommand does that.
// Properties are set with no undo manager, so learning cannot be undone through one.
juce::ValueTree makeMapEntry (const MidiMessageParsed& m)
{
    const auto& message = m.message;
    const auto* raw = message.getRawData();

    juce::ValueTree entry (mapEntryId);
    entry.setProperty (deviceKey, m.device, nullptr);
    entry.setProperty (typeKey, m.getType(), nullptr);
    entry.setProperty (channelKey, message.getChannel(), nullptr);
    // The second raw byte means something different per type: the note, controller or program
    // number, or the low seven bits of the pitch wheel. readMapEntry relies on that same reading.
    entry.setProperty (numberKey, message.getRawDataSize() > 1 ? (int) raw[1] : 0, nullptr);
    entry.setProperty (valueKey, (double) m.learnedValue, nullptr);
    entry.setProperty (deviceModeKey, m.deviceMode, nullptr);
    entry.setProperty (fineKey, m.fine, nullptr);

    // The controller number is stored a second time under its own key because setAsFineMessage
    // searches by it, and the value is stored because readMapEntry needs it to rebuild the
    // message.
    if (message.isController())
    {
        entry.setProperty (controllerNumberKey, message.getControllerNumber(), nullptr);
        entry.setProperty (controllerValueKey, message.getControllerValue(), nullptr);
    }

    return entry;
}

/** Rebuilds a stored entry; nothing for an entry whose channel or number cannot be a MIDI message. */
std::optional<MidiMessageParsed> readMapEntry (const juce::ValueTree& entry)
{
    // Damage to a side value costs just that value: a learned value that is not a finite number
    // becomes 0 and an unusable device mode becomes 0, while the mapping itself survives.
    MidiMessageParsed m;
    m.device = entry[deviceKey].toString();
    m.learnedValue = readFiniteFloat (entry[valueKey]).value_or (0.0f);
    m.deviceMode = readIntInRange (entry[deviceModeKey], std::numeric_limits<int>::min() / 2,
                                   std::numeric_limits<int>::max() / 2).value_or (0);

    const auto type = entry[typeKey].toString();

    if (type == "NoteOn" || type == "Control" || type == "Program" || type == "PitchWheel")
    {
        // Channel and number decide what the mapping responds to, so there is no sensible default
        // for them and the whole entry is given up when either is out of range.
        const auto channel = readIntInRange (entry[channelKey], 1, 16);
        const auto number = readIntInRange (entry[numberKey], 0, 127);

        if (! channel || ! number)
            return std::nullopt;

        if (type == "NoteOn")
        {
            m.message = juce::MidiMessage::noteOn (*channel, *number, juce::jlimit (0.0f, 1.0f, m.learnedValue));
        }
        else if (type == "Control")
        {
            const int value = readIntInRange (entry[controllerValueKey], 0, 127).value_or (0);
            m.message = juce::MidiMessage::controllerEvent (*channel, *number, value);
        }
        else if (type == "Program")
        {
            m.message = juce::MidiMessage::programChange (*channel, *number);
        }
        else
        {
            // "number" holds the wheel's low seven bits; the high seven come back from the stored
            // normalised position.
            const int approximate = juce::jlimit (0, 16383, juce::roundToInt (m.learnedValue * pitchWheelScale));
            // The rounded position supplies the upper bits and the stored number replaces the
            // lower seven, which hides small rounding errors. A learned value of 0.5084 with
            // number 8 gives 8200, masked to 8192, and with the 8 put back 8200.
            const int position = juce::jlimit (0, 16383, (approximate & ~0x7f) | *number);
            m.message = juce::MidiMessage::pitchWheel (*channel, position);
        }
    }

    // An entry without this property counts as coarse.
    m.fine = (bool) entry.getProperty (fineKey, false);
    return m;
}
} // namespace

//==============================================================================
void MidiGlowEffect::setGlowProperties (float newRadius, juce::Colour newColour)
{
    radius = newRadius;
    colour = newColour;
}

// Paints in three layers whose order matters: the blurred tint lies under the control, and the
// wash goes over it.
void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    // The size follows the display scale: radius 3 gives 6 at scale 1 and 12 at scale 2. Radius 0
    // gives 0, which skips the blur, and the upper limit keeps a huge radius from building an
    // enormous kernel.
    const int kernelSize = juce::roundToInt (radius * scaleFactor * 2.0f);

    if (kernelSize > 1 && kernelSize < 1024)
    {
        // The convolution reads neighbouring pixels of the source while it writes, so it needs a
        // separate, cleared target of the same size and format.
        juce::Image blurred (image.getFormat(), image.getWidth(), image.getHeight(), true);

        juce::ImageConvolutionKernel blurKernel (kernelSize);
        blurKernel.createGaussianBlur (radius);
        blurKernel.rescaleAllValues (radius);
        blurKernel.applyToImage (blurred, image, image.getBounds());

        g.setColour (colour.withMultipliedAlpha (alpha));
        // The last argument makes the image's alpha channel a stencil filled with the current
        // colour, so the glow is a tinted silhouette and not a blurred copy of the control's own
        // colours.
        g.drawImageAt (blurred, 0, 0, true);
    }

    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0, false);

    // The wash is capped at 0.2 so that the control stays readable beneath it: opaque orange is
    // washed at 0.2, and transparent black gives 0 and no wash.
    if (const float washAlpha = juce::jmin (colour.getFloatAlpha(), 0.2f); washAlpha > 0.0f)
    {
        g.setColour (colour.withAlpha (washAlpha));
        g.fillAll();
    }
}

//==============================================================================
MidiLearner::MidiLearner()
{
    // With room for 16 pointers reserved, the first mappings can be added under the spin lock
    // without allocating.
    mappings.ensureStorageAllocated (16);
}

MidiLearner::~MidiLearner()
{
    // Comes before the members are destroyed, because a hand-over call uses the learned slot and
    // the mapping list.
    stopHandOver();
}

// These defaults do nothing, so a plain learner still records matches and last values; a subclass
// overrides them to act on the values.
void MidiLearner::onMidiMatched (float, double) {}
int MidiLearner::getMidiValue() { return 0; }
void MidiLearner::incrementEncoder() {}
void MidiLearner::decrementEncoder() {}

// Asks for the message manager without creating one, since this may run on the audio thread. With
// no manager the answer is false, which sends callers down the hand-over path.
bool MidiLearner::isMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

void MidiLearner::sendChangeMessageFromAnyThread()
{
    // Posting a message locks and may allocate, which the audio thread must not do.
    if (isMessageThread())
        sendChangeMessage();
    else
        requestHandOver (changeMessageBit);
}

//==============================================================================
juce::String MidiLearner::filterIdentifier (const juce::String& text)
{
    return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

// For "Low Cut" the identifier becomes "LowCut" while an empty display name becomes "Low Cut".
// Text with no allowed character leaves the identifier as it was, because it names a tree node and
// must not be empty.
void MidiLearner::setId (const juce::String& text)
{
    if (const auto filtered = filterIdentifier (text); filtered.isNotEmpty())
        identifier = filtered;

    if (name.isEmpty())
        name = text;
}

void MidiLearner::setName (const juce::String& newName)
{
    name = newName;

    // An identifier that has already been set is kept, since the stored map is found under it and
    // renaming would lose sight of the saved entries.
    if (newName.isNotEmpty() && identifier.toString() == "none")
        if (const auto filtered = filterIdentifier (newName); filtered.isNotEmpty())
            identifier = filtered;
}

//==============================================================================
void MidiLearner::showWaitingNotice()
{
    postUserNotice (" Waiting for Midi ");
}

// The hand-over is started before learnMode is raised, because the audio thread may park a message
// as soon as it sees the flag and relies on the hand-over to deliver it.
void MidiLearner::mapNextMidi()
{
    startHandOver();
    learnMode = true;
    showWaitingNotice();
    sendChangeMessageFromAnyThread();
}

// Creates missing levels on the way. A ValueTree is a reference to shared data, so changes made to
// the returned node show up in settingsTree.
juce::ValueTree MidiLearner::getMidiMapTree()
{
    return settingsTree.getOrCreateChildWithName (identifier, nullptr).getOrCreateChildWithName (midiMapId, nullptr);
}

void MidiLearner::clearMap()
{
    // Receives the old mappings, so that they are deleted when this function ends and not while
    // the spin lock is held.
    juce::OwnedArray<MidiMessageParsed> removed;

    {
        const juce::SpinLock::ScopedLockType sl (mappingsLock);
        mappings.swapWith (removed);
        // The swap leaves the list with the storage of an empty array, so the reserve made in the
        // constructor is renewed.
        mappings.ensureStorageAllocated (16);
        numMappings = 0;
        held = false;
    }

    getMidiMapTree().removeAllChildren (nullptr);
    learnMode = false;
}

void MidiLearner::mapMidiCommand (const MidiMessageParsed& m)
{
    startHandOver();
    // The copy is allocated before the lock is taken to keep the locked stretch short; the list
    // then owns it.
    auto copy = std::make_unique<MidiMessageParsed> (m);

    {
        const juce::SpinLock::ScopedLockType sl (mappingsLock);
        mappings.add (copy.release());
        // Lets isMappedToMidi answer without the lock, so it must be updated wherever the list
        // changes size.
        numMappings = mappings.size();
    }

    learnMode = false;
    devices.addIfNotAlreadyThere (m.device);

    // Inserting at index 0 puts the newest entry first in the tree, whereas the list in memory
    // appends. After learning A and then B, the tree holds B, A and the list A, B.
    getMidiMapTree().addChild (makeMapEntry (m), 0, nullptr);
    sendChangeMessageFromAnyThread();
}

void MidiLearner::setAsFineMessage (const juce::MidiMessage& x, bool fine)
{
    auto midiMap = getMidiMapTree();

    const auto markFirstEntry = [&] (const juce::Identifier& key, int number)
    {
        // The default of -1 cannot equal a MIDI number, so entries lacking the key are passed
        // over.
        for (auto entry : midiMap)
            if (entry.hasType (mapEntryId) && (int) entry.getProperty (key, -1) == number)
            {
                entry.setProperty (fineKey, fine, nullptr);
                return;
            }
    };

    // The audio thread reads the fine flag while it matches, so the flag changes under the lock.
    // Mappings are compared by controller or note number alone; the channel plays no part.
    const juce::SpinLock::ScopedLockType sl (mappingsLock);

    for (auto* mapping : mappings)
    {
        const auto& m = mapping->message;

        if (m.isController() && x.isController() && m.getControllerNumber() == x.getControllerNumber())
        {
            mapping->fine = fine;
            markFirstEntry (controllerNumberKey, x.getControllerNumber());
        }
        else if (m.isNoteOnOrOff() && x.isNoteOnOrOff() && m.getNoteNumber() == x.getNoteNumber())
        {
            mapping->fine = fine;
            markFirstEntry (numberKey, x.getNoteNumber());
        }
    }
}

void MidiLearner::loadMap (juce::ValueTree t)
{
    const auto id = identifier.toString();

    // Checked before settingsTree is replaced, so a learner without a usable identifier keeps its
    // former tree.
    if (id.isEmpty() || ! juce::Identifier::isValidIdentifier (id))
        return;

    startHandOver();
    settingsTree = t;
    const auto midiMap = getMidiMapTree();

    // New mappings are gathered aside first, so the list is changed in one go at the end and not
    // while entries are still being read.
    juce::OwnedArray<MidiMessageParsed> loaded;

    const auto isKnown = [&] (const MidiMessageParsed& candidate)
    {
        for (auto* m : mappings)
            if (m->isEqualTo (candidate))
                return true;

        for (auto* m : loaded)
            if (m->isEqualTo (candidate))
                return true;

        return false;
    };

    {
        const juce::SpinLock::ScopedLockType sl (mappingsLock);

        for (const auto& entry : midiMap)
        {
            if (! entry.hasType (mapEntryId))
                continue;

            auto candidate = readMapEntry (entry);

            // A damaged entry or a second copy of a known mapping is skipped; the rest of the map
            // still loads.
            if (! candidate || isKnown (*candidate))
                continue;

            loaded.add (new MidiMessageParsed (*candidate));
        }
    }

    // With nothing new the list stays as it is, but settingsTree already refers to the given tree.
    if (loaded.isEmpty())
        return;

    // The audio thread does not read the device names, so they are updated outside the lock.
    for (auto* m : loaded)
        devices.addIfNotAlreadyThere (m->device);

    const juce::SpinLock::ScopedLockType sl (mappingsLock);

    mappings.ensureStorageAllocated (mappings.size() + loaded.size());

    // The mappings take the loaded objects over in their order.
    for (auto* m : loaded)
        mappings.add (m);

    // Empties the temporary array without deleting its objects, which the mapping list now owns; a
    // plain clear would leave dangling pointers there.
    loaded.clear (false);

    numMappings = mappings.size();
}

// Returns copies so that callers can walk the result without holding the lock.
juce::Array<MidiMessageParsed> MidiLearner::getMappings() const
{
    juce::Array<MidiMessageParsed> result;

    const juce::SpinLock::ScopedLockType sl (mappingsLock);

    for (auto* m : mappings)
        result.add (*m);

    return result;
}

//==============================================================================
float MidiLearner::getNormalizedValue (const juce::MidiMessage& m) noexcept
{
    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;

    if (m.isNoteOn())
        return m.getFloatVelocity();

    // Program numbers are passed on unscaled, so program 5 yields 5.0 and not a value within 0..1.
    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();

    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / pitchWheelScale;

    return 0.0f;
}

// The caller must hold mappingsLock. The exact comparison works because 127 / 127 is exactly 1,
// while a controller at 126 gives about 0.992 and does not count.
void MidiLearner::updateHeld() noexcept
{
    bool anyHeld = false;

    for (auto* m : mappings)
        anyHeld = anyHeld || m->lastValue == 1.0f;

    held.store (anyHeld, std::memory_order_relaxed);
}

bool MidiLearner::parkLearnedMapping (const juce::MidiMessage& message, const juce::String& deviceName,
                                      bool noticeNamesDevice) noexcept
{
    // Moving the state from 0 to 1 claims the slot for a single writer. On failure the caller
    // leaves learnMode set, so a later message gets its chance.
    int expected = 0;

    if (! learned.state.compare_exchange_strong (expected, 1, std::memory_order_acq_rel))
        return false; // the previous one is still on its way to the message thread

    // The slot's strings were emptied on the message thread, so these assignments free nothing here.
    learned.mapping.device = deviceName;
    learned.mapping.message = message;
    learned.mapping.learnedValue = MidiMessageParsed (message, juce::String()).learnedValue;
    learned.mapping.deviceMode = 0;
    learned.mapping.lastValue = -1.0f;
    learned.mapping.fine = false;
    learned.mapping.encoder = false;
    learned.noticeNamesDevice = noticeNamesDevice;

    // The release store pairs with the acquire load in deliverLearnedMapping, so a reader that
    // sees 2 also sees the fields written above. The hand-over is requested afterwards because a
    // poll that finds state 1 delivers nothing.
    learned.state.store (2, std::memory_order_release);
    requestHandOver (learnedMappingBit);
    return true;
}

void MidiLearner::deliverLearnedMapping()
{
    if (learned.state.load (std::memory_order_acquire) != 2)
        return;

    // Copied out first, because once the state returns to 0 the audio thread may overwrite the
    // slot.
    const MidiMessageParsed mapping = learned.mapping;
    const bool namesDevice = learned.noticeNamesDevice;

    // Releases the slot's strings here, on the message thread, before the slot is offered again.
    learned.mapping = MidiMessageParsed();
    learned.state.store (0, std::memory_order_release);

    mapMidiCommand (mapping);
    postUserNotice ("Mapped " + (namesDevice ? mapping.device : juce::String()) + mapping.message.getDescription());
}

void MidiLearner::handOverOnMessageThread (juce::uint32 bits)
{
    // Called whatever the bits say, as the slot's own state decides whether there is something to
    // deliver.
    deliverLearnedMapping();

    // Posted from here rather than called, so a listener may delete this learner.
    if ((bits & changeMessageBit) != 0)
        sendChangeMessage();
}

bool MidiLearner::processMidi (juce::MidiBuffer& input, juce::MidiBuffer&, const juce::String& deviceName,
                               float currentNormalisedValue)
{
    // Reads nothing but the buffer and two atomics, so a learner that is neither armed nor mapped
    // costs almost nothing per block.
    if (input.isEmpty() || (! isMidiLearnEnabled() && ! isMappedToMidi()))
        return false;

    // Waiting here could stall the audio thread behind the message thread, so a busy lock gives up
    // this block's matches.
    const juce::SpinLock::ScopedTryLockType sl (mappingsLock);

    if (! sl.isLocked())
        return false;

    // The caller's value is the base for fine controllers until a coarse match in this block
    // replaces it.
    currentValue = currentNormalisedValue;
    bool matched = false;

    for (const auto event : input)
    {
        if (! isNoteOrController (event))
            continue;

        // Notes and controllers take three bytes, which fit in the message's inline storage, so
        // nothing is allocated.
        const auto message = event.getMessage();

        // Tested for each event because parking a message clears the flag: later events in the
        // same block are then matched against the existing mappings.
        if (isMidiLearnEnabled())
        {
            // The learned message only teaches; it is not applied.
            if (parkLearnedMapping (message, deviceName, true))
                learnMode = false;

            continue;
        }

        MidiMessageParsed* hit = nullptr;

        // Coarse mappings are tried first and the first match wins. An empty device name accepts
        // mappings from any device.
        for (auto* m : mappings)
            if (! m->fine && (deviceName.isEmpty() || m->device == deviceName) && m->isEqualTo (message, false))
            {
                hit = m;
                break;
            }

        if (hit != nullptr)
        {
            const float v = getNormalizedValue (message);
            hit->lastValue = v;
            currentValue = v;
            // Refreshed before the callback so that an override asking isCurrentlyHeld gets the
            // new state.
            updateHeld();
            matched = true;
            onMidiMatched (v, message.getTimeStamp());
            continue;
        }

        // Reached when no coarse mapping matched, so whatever matches here is a fine one.
        for (auto* m : mappings)
            if ((deviceName.isEmpty() || m->device == deviceName) && m->isEqualTo (message, false))
            {
                const float v = getNormalizedValue (message);
                m->lastValue = v;
                updateHeld();
                matched = true;

                // A fine controller moves the value within the coarse step the last coarse value fell in.
                const float coarse = currentValue.load();
                // With a coarse value of 0.5 the step begins at about 0.49606; a fine controller
                // at 64 adds 64 / 127 / 127, about 0.00397, giving about 0.50003. currentValue is
                // left alone, so further fine moves start from the same step.
                onMidiMatched (v / 127.0f + (coarse - std::fmod (coarse, fineStep)), message.getTimeStamp());
                break;
            }
    }

    return matched;
}

bool MidiLearner::processMidiMessage (const juce::MidiMessage& message, const juce::String& deviceName)
{
    if (isMidiLearnEnabled())
    {
        // Note-offs are not learned, so releasing a key while learning is armed does not use up
        // the request.
        if ((message.isNoteOn() || message.isController() || message.isPitchWheel())
            && parkLearnedMapping (message, deviceName, false))
            learnMode = false;

        // A message that arrives while learning is reported as unmatched, even when it was parked.
        return false;
    }

    if (! isMappedToMidi())
        return false;

    const juce::SpinLock::ScopedTryLockType sl (mappingsLock);

    if (! sl.isLocked())
        return false;

    for (auto* m : mappings)
        if (! m->fine && (deviceName.isEmpty() || m->device == deviceName) && m->isEqualTo (message, false))
        {
            const float v = getNormalizedValue (message);
            m->lastValue = v;
            updateHeld();
            onMidiMatched (v, message.getTimeStamp());
            return true;
        }

    return false;
}

//==============================================================================
juce::PopupMenu MidiLearner::buildLearnMenu (bool colourMappedItems) const
{
    juce::PopupMenu menu;
    menu.addItem (MidiLearnMenuCodes::addMidiTrigger, "Add Midi Trigger");
    menu.addItem (MidiLearnMenuCodes::clearShortcuts, "Clear Shortcuts");

    const auto current = getMappings();

    if (! current.isEmpty())
    {
        menu.addSectionHeader ("Mapped:");

        // Runs backwards so that the last mapping in the list is shown at the top. The code still
        // carries the list index: three mappings appear as 100002, 100001 and 100000.
        for (int i = current.size(); --i >= 0;)
        {
            const int id = MidiLearnMenuCodes::mappedItemBase + i;
            const auto text = current.getReference (i).message.getDescription();

            if (colourMappedItems)
                menu.addColouredItem (id, text, juce::Colours::green);
            else
                menu.addItem (id, text);
        }
    }

    return menu;
}

juce::PopupMenu MidiLearner::getMidiLearnMenu() const
{
    return buildLearnMenu (false);
}

bool MidiLearner::displayMenuIfAppropriate (juce::Component* component)
{
    const auto mods = juce::ModifierKeys::getCurrentModifiers();

    if (! (mods.isRightButtonDown() || mods.isCtrlDown()))
        return false;

    // The menu answers later, and the learner may be deleted while it is open, so the callback
    // goes through a weak reference.
    juce::WeakReference<MidiLearner> weakThis (this);

    buildLearnMenu (true).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (component),
                                         [weakThis] (int result)
                                         {
                                             if (auto* learner = weakThis.get())
                                                 learner->midiMenuCallback (result);
                                         });
    return true;
}

void MidiLearner::midiMenuCallback (int result)
{
    if (result == MidiLearnMenuCodes::clearShortcuts)
        clearMap();
    else if (result == MidiLearnMenuCodes::addMidiTrigger)
        mapNextMidi();
}

//==============================================================================
bool MidiLearner::isMappedTo (const juce::MidiMessage& message, const juce::String& deviceName, bool fullCompare,
                              bool includeFine)
{
    const juce::SpinLock::ScopedLockType sl (mappingsLock);

    for (auto* m : mappings)
        if ((includeFine || ! m->fine) && (deviceName.isEmpty() || m->device == deviceName)
            && m->isEqualTo (message, fullCompare))
        {
            // This is more than a query: a match overwrites the mapping's last value and can
            // change isCurrentlyHeld.
            m->lastValue = getNormalizedValue (message);
            updateHeld();
            return true;
        }

    return false;
}

bool MidiLearner::isEncoder (const juce::MidiMessage& message) const
{
    const juce::SpinLock::ScopedLockType sl (mappingsLock);

    // Fine and coarse mappings from every device are considered, and the first equal one decides.
    for (auto* m : mappings)
        if (m->isEqualTo (message, false))
            return m->encoder;

    return false;
}

void MidiLearner::broadcastMidiFromChange (float v)
{
    const juce::SpinLock::ScopedLockType sl (mappingsLock);

    for (auto* m : mappings)
    {
        m->learnedValue = v;
        // setVelocity affects note messages alone, so for controllers a fresh message is built
        // below.
        m->message.setVelocity (v);

        if (m->message.isNoteOnOrOff())
            outgoingMidi.addEvent (m->message, 0);
        else if (m->message.isController())
            outgoingMidi.addEvent (juce::MidiMessage::controllerEvent (m->message.getChannel(),
                                                                       m->message.getControllerNumber(),
                                                                       juce::jlimit (0, 127, (int) (127.0f * v))),
                                   0);
    }
}

// The glow's settings change only when this is called, so a caller must ask again after learning
// starts or ends. The returned object belongs to the learner and must not be deleted or used after
// it.
MidiGlowEffect* MidiLearner::getGlowEffect()
{
    if (isMidiLearnEnabled())
        glow.setGlowProperties (3.0f, isMappedToMidi() ? juce::Colours::orange : juce::Colours::green);
    else
        glow.setGlowProperties (0.0f, juce::Colours::transparentBlack);

    return &glow;
}
