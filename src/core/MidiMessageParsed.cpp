/*
 * Turns MIDI messages into learned mappings and compares them. The constructors store the message
 * that identifies the control, its device and a first value; setValueFromIncomingMidi refreshes
 * only that value, so the stored message goes on identifying the control. The isEqualTo overloads
 * decide whether another message or mapping belongs to it.
 */
#include "core/MidiMessageParsed.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
/** The wheel's top (16383) gives slightly more than 1 on purpose: 16129 is 127 squared. */
constexpr float parsedPitchWheelScale = 16129.0f;

float valueOfNonController (const juce::MidiMessage& m) noexcept
{
    // JUCE answers false here for a note-on with velocity 0, so such a note counts as released and
    // yields 0.
    if (m.isNoteOn())
        return m.getFloatVelocity();

    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();

    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / parsedPitchWheelScale;

    return 0.0f;
}
} // namespace

MidiMessageParsed::MidiMessageParsed (const juce::MidiMessage& m, juce::MidiInput* input)
    : device (input != nullptr ? input->getName() : juce::String()),
      message (m)
{
    if (m.isController())
        learnedValue = m.getControllerValue() >= 4 ? (float) m.getControllerValue() : 0.0f;
    else
        learnedValue = valueOfNonController (m);
}

MidiMessageParsed::MidiMessageParsed (const juce::MidiMessage& m, const juce::String& deviceName)
    : device (deviceName),
      message (m)
{
    learnedValue = m.isController() ? (float) m.getControllerValue() : valueOfNonController (m);
}

MidiMessageParsed::MidiMessageParsed (int controllerNumber, const juce::String& deviceName)
    : device (deviceName),
      message (juce::MidiMessage::controllerEvent (1, juce::jlimit (0, 127, controllerNumber), 0)),
      encoder (true)
{
}

void MidiMessageParsed::setValueFromIncomingMidi (const juce::MidiMessage& m)
{
    if (m.isController())
        learnedValue = m.getControllerValue() >= 3 ? (float) m.getControllerValue() : 0.0f;
    else
        learnedValue = valueOfNonController (m);
}

bool MidiMessageParsed::isEqualTo (const juce::MidiMessage& other, bool fullCompare) const noexcept
{
    const int size = message.getRawDataSize();

    if (size != other.getRawDataSize())
        return false;

    // Note-on and note-off differ in their status byte, so channel and note number decide instead
    // of a byte compare.
    if (message.isNoteOnOrOff() && other.isNoteOnOrOff())
        return message.getChannel() == other.getChannel() && message.getNoteNumber() == other.getNoteNumber();

    const auto* a = message.getRawData();
    const auto* b = other.getRawData();
    // The first two bytes of a controller message hold status with channel and the controller
    // number: B0 07 10 and B0 07 5A match unless fullCompare is set.
    const int bytesToCompare = fullCompare ? size : juce::jmin (2, size);

    return std::memcmp (a, b, (size_t) bytesToCompare) == 0;
}

bool MidiMessageParsed::isEqualTo (const MidiMessageParsed& other) const noexcept
{
    // Not symmetric: an empty device here accepts any other, while an empty one in other matches
    // only an empty one here.
    return isEqualTo (other.message, false) && (device.isEmpty() || device == other.device);
}

juce::String MidiMessageParsed::getType() const
{
    if (message.isNoteOnOrOff())
        return "NoteOn";

    if (message.isController())
        return "Control";

    if (message.isProgramChange())
        return "Program";

    if (message.isPitchWheel())
        return "PitchWheel";

    return {};
}
