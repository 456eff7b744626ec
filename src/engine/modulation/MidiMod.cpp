/*
 * Maps one input level per block through a curve and hands the filled record on for display. Curve
 * edits are passed on to this modulator's own listeners, and a scene stores the source number
 * beside the curve.
 */
#include "engine/modulation/MidiMod.h"

#include "core/FiniteVar.h"
#include "engine/modulation/PostedListening.h"
#include "modulation_ui/MidiModUI.h"

namespace
{
const juce::Identifier midiCurveId ("curve");
const juce::Identifier midiTypeId ("midiType");
} // namespace

MidiMod::MidiMod()
    : MidiMod (velocity, nullptr)
{
}

MidiMod::MidiMod (MidiType source, const ModList* modulators)
    : midiType (source), modList (modulators)
{
    type = midiMod;

    // The captured this stays valid when posted, since the helper skips the call once the
    // modulator is gone.
    runOnMessageThreadWhileAlive (*this, [this] { curve.addChangeListener (this); });
}

MidiMod::~MidiMod() = default;

void MidiMod::processAutomation (ModState::Ptr state)
{
    if (state == nullptr || ! isEnabled() || getType() == blankMod)
        return;

    const int n = state->numSamples;
    // One lookup serves the block: with an identity curve, inputLevel 0.25 fills all n values with
    // 0.25.
    const float value = curve.getValueAt (state->inputLevel, true);

    if (auto* out = state->prepareOutput (n))
        juce::FloatVectorOperations::fill (out, value, n);

    updateQueue (state);
}

void MidiMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}

void MidiMod::loadScene (juce::ValueTree record)
{
    // An invalid record leaves source and curve as they are.
    if (! record.isValid())
        return;

    // The editor indexes its source buttons with this: anything outside them reads as velocity.
    setMidiType ((MidiType) readIntInRange (record[midiTypeId], 0, numMidiTypes - 1).value_or (velocity));

    curve.loadSceneFromChild (record, midiCurveId);
}

void MidiMod::saveScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    record.setProperty (midiTypeId, (int) getMidiType(), nullptr);

    curve.saveSceneAsChild (record, midiCurveId);
}

juce::Component* MidiMod::getEditor()
{
    return new MidiModUI (*this, modList);
}
