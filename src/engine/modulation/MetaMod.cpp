/*
 * Puts out one constant level per block, the parameter's percentage divided by 100, so the signal
 * lies between -1 and 1 and starts at 0.
 */
#include "engine/modulation/MetaMod.h"

#include "modulation_ui/MetaModUI.h"

MetaMod::MetaMod()
{
    meta.setRange (-100.0f, 100.0f);
    meta.setUnits ("%");
    meta.setDefaultValue (0.0f, false);
    meta.updateValue (meta.convertTo0to1 (0.0f), false, 0.0);

    type = metaMod;
}

MetaMod::~MetaMod() = default;

void MetaMod::processAutomation (ModState::Ptr state)
{
    if (state == nullptr)
        return;

    const auto n = state->numSamples;

    // The whole block gets one value, without smoothing: -50 % fills it with -0.5, and a changed
    // setting shows as a step at a block's start.
    if (auto* out = state->prepareOutput (n))
        juce::FloatVectorOperations::fill (out, meta.getParamValue() / 100.0f, n);

    updateQueue (state);
}

void MetaMod::loadScene (juce::ValueTree record)
{
    // MidiParam::loadScene creates the child it looks for; a record without one stays untouched.
    if (record.getChildWithName (meta.getIdentifier()).isValid())
        meta.loadScene (record);
}

void MetaMod::saveScene (juce::ValueTree record)
{
    meta.saveScene (record);
}

juce::Component* MetaMod::getEditor()
{
    return new MetaModUI (this);
}
