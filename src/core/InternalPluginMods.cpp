// The processor's modulator slots and its per-block modulation pass.

#include "core/InternalPlugin.h"
#include "core/MidiBytes.h"

#include "core/ModSlots.h"
#include "core/ParameterChanges.h"
#include "engine/modulation/MidiMod.h"
#include "engine/modulation/ModFactory.h"
#include "engine/modulation/SeqMod.h"

#include <cmath>

namespace
{
bool isKindInRange (int kind) noexcept { return kind >= AutoMod::blankMod && kind < AutoMod::numModTypes; }
} // namespace

AutoMod::Ptr InternalPlugin::makeModulator (AutoMod::MOD_TYPE kind) const
{
    auto mod = createModulator (kind);

    // The MIDI modulators' editor finds the modulators of each source in the slot list.
    if (auto* midi = dynamic_cast<MidiMod*> (mod.get()))
        midi->setModList (&modSlots);

    return mod;
}

int InternalPlugin::getNumModStates() const
{
    const juce::ScopedLock sl (stateLock);
    return (int) modStates.size();
}

void InternalPlugin::syncModStates()
{
    using Record = AutoMod::ModState;
    const int capacity = juce::jmax (Record::reservedSamples, preparedBlockSize.load());

    // Records are made before the locks the audio thread takes are held, and whatever the sync lets
    // go (records past the slot count, modulators that no longer own a record) goes after they are
    // released, so that no destructor runs under them.
    std::vector<Record::Ptr> spare, dropped;
    std::vector<AutoMod::Ptr> leftOwners;
    dropped.reserve ((size_t) maxModSlots);
    leftOwners.reserve ((size_t) maxModSlots * 2);

    for (int i = getNumModStates(), wanted = lockedModSlotCount(); i < wanted; ++i)
        spare.push_back (Record::create (capacity));

    const juce::ScopedLock slotLock (modSlots.getLock());
    const juce::ScopedLock recordLock (stateLock);

    const int slots = modSlots.size();

    while ((int) modStates.size() > slots)
    {
        if (auto& owner = modStateOwners.back(); owner != nullptr)
        {
            owner->removeState (modStates.back().get());
            leftOwners.push_back (std::move (owner));
        }

        dropped.push_back (std::move (modStates.back()));
        modStates.pop_back();
        modStateOwners.pop_back();
    }

    while ((int) modStates.size() < slots)
    {
        // Another editor may have added a slot since the count above; that rare one is made here.
        Record::Ptr record = spare.empty() ? Record::create (capacity) : spare.back();
        if (! spare.empty())
            spare.pop_back();

        modStates.push_back (std::move (record));
        modStateOwners.emplace_back();
    }

    // Only preparing for longer blocks grows records in place, while the host runs no block.
    if (capacity > modStateCapacity)
    {
        for (auto& record : modStates)
            record->reserve (capacity);

        modStateCapacity = capacity;
    }

    // A record whose slot now holds another modulator (replaced, moved behind a MIDI modulator or
    // shifted by a removal) leaves its old modulator and starts empty: a new kind that writes nothing
    // until it is triggered must not pass on what the previous one produced.
    for (int i = 0; i < slots; ++i)
    {
        auto* mod = modSlots.getObjectPointerUnchecked (i);
        auto& owner = modStateOwners[(size_t) i];

        if (owner.get() == mod)
            continue;

        auto& record = modStates[(size_t) i];

        if (owner != nullptr)
            owner->removeState (record.get());

        record->resetForNewOwner();

        if (mod != nullptr)
            mod->addState (record);

        leftOwners.push_back (std::move (owner));
        owner = mod;
    }
}

void InternalPlugin::setNumMods (int n)
{
    n = juce::jlimit (0, maxModSlots, n);

    // Built and let go outside the slot lock (see syncModStates).
    std::vector<AutoMod::Ptr> made, removed;
    removed.reserve ((size_t) maxModSlots);

    for (int i = lockedModSlotCount(); i < n; ++i)
        made.push_back (makeModulator (AutoMod::blankMod));

    {
        const juce::ScopedLock sl (modSlots.getLock());

        while (modSlots.size() > n)
        {
            removed.push_back (modSlots.getLast());
            modSlots.removeLast();
        }

        for (auto& mod : made)
            if (modSlots.size() < n)
                modSlots.add (mod);
    }

    syncModStates();
    slotListBroadcaster.sendChangeMessage();
}

juce::ReferenceCountedObjectPtr<AutoMod> InternalPlugin::addMod (AutoMod::MOD_TYPE kind)
{
    if (! isKindInRange ((int) kind) || lockedModSlotCount() >= maxModSlots)
        return {};

    auto mod = makeModulator (kind);

    {
        const juce::ScopedLock sl (modSlots.getLock());

        if (modSlots.size() >= maxModSlots)
            return {};

        const AutoMod::Ptr last = modSlots.getLast();

        if (last != nullptr && last->type == AutoMod::midiMod && kind != AutoMod::midiMod)
            modSlots.insert (modSlots.size() - 1, mod);
        else
            modSlots.add (mod);
    }

    syncModStates();
    slotListBroadcaster.sendChangeMessage();
    return mod;
}

void InternalPlugin::setMod (int index, AutoMod::MOD_TYPE kind)
{
    if (! isKindInRange ((int) kind))
        return;

    if (auto current = getMod (index); current == nullptr || current->builtIn || current->type == kind)
        return;

    auto mod = makeModulator (kind);
    AutoMod::Ptr old;

    {
        const juce::ScopedLock sl (modSlots.getLock());

        if (! juce::isPositiveAndBelow (index, modSlots.size()))
            return;

        old = modSlots.getUnchecked (index);

        if (old->builtIn || old->type == kind)
            return;

        modSlots.set (index, mod);

        // A MIDI modulator always sits in the last slot; the others move down behind it.
        if (kind == AutoMod::midiMod)
        {
            if (index != modSlots.size() - 1)
                modSlots.move (index, modSlots.size() - 1);
        }
        else if (modSlots.size() >= 2)
        {
            for (int i = 0; i < modSlots.size() - 1; ++i)
            {
                if (const AutoMod::Ptr slot = modSlots.getUnchecked (i); slot != nullptr && slot->type == AutoMod::midiMod)
                {
                    modSlots.move (i, modSlots.size() - 1);
                    break;
                }
            }
        }
    }

    syncModStates();
    slotListBroadcaster.sendChangeMessage();
}

bool InternalPlugin::installBuiltInMod (int index, AutoMod::Ptr mod)
{
    if (mod == nullptr)
        return false;

    AutoMod::Ptr replaced;

    {
        const juce::ScopedLock sl (modSlots.getLock());

        if (! juce::isPositiveAndBelow (index, modSlots.size()))
            return false;

        mod->builtIn = true;
        replaced = modSlots.getUnchecked (index);
        modSlots.set (index, mod);
    }

    // The replaced modulator leaves its record here; it goes (and with it anything it runs, such as
    // an LFO's table renderer) when this returns.
    syncModStates();
    slotListBroadcaster.sendChangeMessage();
    return true;
}

juce::ReferenceCountedObjectPtr<AutoMod> InternalPlugin::getMod (int index) const
{
    // The reference is taken while the slot cannot be replaced.
    const juce::ScopedLock sl (modSlots.getLock());
    return juce::isPositiveAndBelow (index, modSlots.size()) ? modSlots.getUnchecked (index) : nullptr;
}

juce::ReferenceCountedArray<AutoMod> InternalPlugin::copyModSlots() const
{
    juce::ReferenceCountedArray<AutoMod> copy;
    copy.ensureStorageAllocated (maxModSlots);

    const juce::ScopedLock sl (modSlots.getLock());
    for (auto* mod : modSlots)
        copy.add (mod);
    return copy;
}

bool InternalPlugin::tryCopyModSlots (juce::ReferenceCountedArray<AutoMod>& copy) const
{
    copy.clear();
    copy.ensureStorageAllocated (maxModSlots);

    const juce::ScopedTryLock sl (modSlots.getLock());
    if (! sl.isLocked())
        return false;

    for (auto* mod : modSlots)
        copy.add (mod);
    return true;
}

int InternalPlugin::indexOfMod (const AutoMod* mod) const
{
    if (mod == nullptr)
        return -1;

    const juce::ScopedLock sl (modSlots.getLock());
    for (int i = 0; i < modSlots.size(); ++i)
        if (modSlots.getUnchecked (i) == mod)
            return i;
    return -1;
}

void InternalPlugin::shiftModAmountsDown (int fromPosition, int endPosition)
{
    endPosition = juce::jmin (endPosition, maxModSlots);

    for (int p = 0; p < getNumParams(); ++p)
    {
        auto* value = getParamAsValue (p);
        if (value == nullptr)
            continue;

        for (int j = fromPosition; j < endPosition - 1; ++j)
        {
            value->setModScalar (j, value->getModScalar (j + 1));
            value->setModScalar (j + 1, 0.0f);
        }
    }
}

void InternalPlugin::removeMod (int index)
{
    if (! juce::isPositiveAndBelow (index, lockedModSlotCount()))
        return;

    for (int p = 0; p < getNumParams(); ++p)
        if (auto* value = getParamAsValue (p))
            value->setModScalar (index, 0.0f);

    AutoMod::Ptr removed;
    int remaining = 0;

    {
        const juce::ScopedLock sl (modSlots.getLock());

        if (! juce::isPositiveAndBelow (index, modSlots.size()))
            return;

        if (modSlots.size() == 1)
        {
            modSlots.getUnchecked (0)->setType (AutoMod::MOD_TYPE (0));
            return;
        }

        removed = modSlots.getUnchecked (index);
        modSlots.remove (index);
        remaining = modSlots.size();
    }

    shiftModAmountsDown (index, remaining + 1);
    syncModStates();
    slotListBroadcaster.sendChangeMessage();
}

int InternalPlugin::placeInBlankSlot (int index, AutoMod::MOD_TYPE kind)
{
    setMod (index, kind);

    // A MIDI modulator moves to the last slot; what now sits at index is another slot's.
    return kind == AutoMod::midiMod ? lockedModSlotCount() - 1 : index;
}

juce::ReferenceCountedObjectPtr<AutoMod> InternalPlugin::getOrCreateModForBase (AutoMod::MOD_TYPE kind, MidiParam* base)
{
    auto bind = [base] (AutoMod* mod) { mod->baseParam = base; };
    auto isUnbound = [] (AutoMod* mod) { return mod->baseParam.get() == nullptr; };

    if (base == nullptr)
    {
        if (lockedModSlotCount() == 0)
            return addMod (kind);

        for (int i = 0; i < lockedModSlotCount(); ++i)
        {
            // A scene load on the load/save thread may shrink the slots between reads.
            auto mod = getMod (i);

            if (mod == nullptr)
                break;

            if (mod->type == AutoMod::blankMod)
                return getMod (placeInBlankSlot (i, kind));

            if (mod->type == kind && isUnbound (mod.get()))
                return mod;
        }

        return addMod (kind);
    }

    auto* baseValue = base->getParam();

    if (lockedModSlotCount() == 0)
    {
        auto mod = addMod (kind);
        if (mod != nullptr && baseValue != nullptr)
            baseValue->setModScalar (0, 1.0f);
        if (mod != nullptr)
            bind (mod.get());
        return mod;
    }

    for (int i = 0; i < lockedModSlotCount(); ++i)
        if (auto mod = getMod (i); mod != nullptr && mod->type == kind && mod->baseParam.get() == base)
            return mod;

    for (int i = 0; i < lockedModSlotCount(); ++i)
    {
        auto mod = getMod (i);

        if (mod == nullptr)
            break;

        if (mod->type == AutoMod::blankMod)
        {
            const int position = placeInBlankSlot (i, kind);
            auto made = getMod (position);
            if (baseValue != nullptr)
                baseValue->setModScalar (position, 1.0f);
            if (made != nullptr)
                bind (made.get());
            return made;
        }

        if (mod->type != kind || ! isUnbound (mod.get()))
            continue;

        bool positionUsed = false;
        for (int p = 0; p < getNumParams() && ! positionUsed; ++p)
            if (auto* value = getParamAsValue (p))
                positionUsed = value->getModScalar (i) != 0.0f;

        const bool reuse = positionUsed ? (baseValue != nullptr && baseValue->getModScalar (i) != 0.0f)
                                        : ! mod->builtIn;
        if (reuse)
        {
            bind (mod.get());
            return mod;
        }
    }

    auto mod = addMod (kind);

    if (mod != nullptr)
    {
        const int position = modSlots.indexOf (mod.get());
        if (baseValue != nullptr && position >= 0)
            baseValue->setModScalar (position, 1.0f);
        bind (mod.get());
    }

    return mod;
}

void InternalPlugin::clearMods()
{
    juce::ReferenceCountedArray<AutoMod> removed;
    removed.ensureStorageAllocated (maxModSlots);

    {
        const juce::ScopedLock sl (modSlots.getLock());
        removed.addArray (modSlots);
        modSlots.clearQuick();
    }

    syncModStates();
    slotListBroadcaster.sendChangeMessage();
}

//==============================================================================
void InternalPlugin::setRecordMods (bool shouldRecord)
{
    recordMods = shouldRecord;

    if (shouldRecord)
        return;

    for (int i = 0; i < lockedModSlotCount(); ++i)
        if (auto mod = getMod (i); mod != nullptr && mod->getType() == AutoMod::stepSeqMod)
            if (auto* sequencer = dynamic_cast<SeqMod*> (mod.get()); sequencer != nullptr && sequencer->isRecording())
                sequencer->setRecording (nullptr);
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    auto* param = getPublishedParam (parameterIndex);

    if (param == nullptr)
        return;

    // Live mode's own gesture on "Enabled" is no touch, nor is its late report through a proxy in
    // hosts that hear gesture ends only once the value has rested: counting it would switch the
    // processor back on after the last control was released.
    if (param == enabledParam.get() || (param->getParam() != nullptr && param->getParam() == enabledParam->getParam()))
        return;

    if (gestureIsStarting)
    {
        touchedParams.addIfNotAlreadyThere (parameterIndex);

        if (recordMods && ! param->isMetaParameter())
            recordGestureOf (*param);
    }
    else
    {
        touchedParams.removeAllInstancesOf (parameterIndex);
    }

    followTouchesInLiveMode();
}

void InternalPlugin::recordGestureOf (MidiParam& param)
{
    // Lock order, one for every path: the framework's parameter-listener lock (held here, as the
    // gesture's begin reaches the processor through it), then the slot lock, then the record lock
    // (getOrCreateModForBase and syncModStates, as the audio thread takes them), then a modulator's
    // own locks, and last the hand-over registry's lock, which the sequencer's parameters take as they
    // are made and which is never held while anything else is called.
    auto mod = getOrCreateModForBase (AutoMod::stepSeqMod, &param);
    auto* sequencer = dynamic_cast<SeqMod*> (mod.get());

    if (sequencer == nullptr) // every slot taken
        return;

    sequencer->len.setParamValue (recordLengthParam->getParamValue());
    sequencer->sync.setParamValue (recordSyncParam->getParamValue());
    sequencer->setRecording (&param);

    if (const int position = modSlots.indexOf (mod.get()); position >= 0)
        if (auto* value = param.getParam())
            value->setModScalar (position, 1.0f);
}

void InternalPlugin::followTouchesInLiveMode()
{
    if (liveParam->getParamValue() != 1.0f)
        return;

    auto& enabled = *enabledParam;
    const bool touched = ! touchedParams.isEmpty();
    const float current = enabled.getParamValue();

    if ((touched && current == 0.0f) || (! touched && current != 0.0f))
    {
        if (! enabledBeforeLiveMode.has_value())
            enabledBeforeLiveMode = enabled.getValue();

        enabled.startGesture();
        enabled.setParamValue (touched ? 1.0f : 0.0f);
        enabled.endGesture();
    }
}

MidiParam& InternalPlugin::getHostEnabledParam() noexcept
{
    auto& own = *enabledParam;

    for (int i = 0; i < getNumPublishedParams(); ++i)
        if (auto* published = getPublishedParam (i); published != nullptr && published->getParam() == own.getParam())
            return *published;

    return own;
}

void InternalPlugin::switchEnabledForLiveMode (bool on)
{
    auto& enabled = getHostEnabledParam();

    if (! enabledBeforeLiveMode.has_value())
        enabledBeforeLiveMode = enabled.getValue();

    if (on)
    {
        enabled.startGesture();
        enabled.setValue (1.0f);
    }
    else
    {
        enabled.endGesture();
        enabled.setValue (0.0f);
    }
}

void InternalPlugin::giveBackEnabledAfterLiveMode()
{
    if (! enabledBeforeLiveMode.has_value())
        return;

    const float before = *enabledBeforeLiveMode;
    enabledBeforeLiveMode.reset();

    auto& enabled = getHostEnabledParam();

    // A press may still hold the gesture live mode opened: this closes it as well.
    if (enabled.getValue() != before)
    {
        enabled.startGesture();
        enabled.updateValue (before, true, 0.0);
    }

    enabled.endGesture();
}

//==============================================================================
void InternalPlugin::meterMidiInput (const juce::MidiBuffer& midi) noexcept
{
    float level = midiInLevel.load (std::memory_order_relaxed);

    if (midi.isEmpty())
    {
        if (level > 0.0f)
        {
            level *= 0.9f;
            if (level < 0.1f)
                level = 0.0f;
        }

        midiInLevel.store (level, std::memory_order_relaxed);
        return;
    }

    const bool master = isMasterProcessor();
    float v = 0.0f;

    for (const auto metadata : midi)
    {
        const MidiBytes event (metadata);

        if (const float eventLevel = event.activityLevel(); eventLevel >= 0.0f)
            v = eventLevel;

        if (master)
        {
            if (event.isProgramChange())
            {
                const int number = event.programChangeNumber();

                if (lastProgramChange != -1)
                {
                    if (number > lastProgramChange && number <= lastProgramChange + 10)
                        pendingPresetSteps.fetch_add (1);
                    else if (number >= lastProgramChange - 10 && number < lastProgramChange)
                        pendingPresetSteps.fetch_sub (1);
                }

                lastProgramChange = number;
            }

            sharedData->getMidiRing().store (event.data, event.size, (double) metadata.samplePosition);
        }
    }

    level = v > level ? v : 0.1f * v + 0.9f * level;
    midiInLevel.store (level < 0.05f ? 0.0f : level, std::memory_order_relaxed);
}

void InternalPlugin::processMods (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    const int n = work.getNumSamples();

    localMidi.clear();
    copyMidi (localMidi, midi, 0, n, 0);
    scratchMidi.clear();

    meterMidiInput (midi);

    // Without events the learners have nothing to match: most blocks do not visit them.
    if (! midi.isEmpty())
    {
        outNode.processMidi (localMidi, scratchMidi);

        for (int i = 0; i < getNumPublishedParams(); ++i)
            if (auto* p = getPublishedParam (i))
                p->processMidi (localMidi, scratchMidi, {}, p->getValue());
    }

    if (! isMasterProcessor())
        return;

    // Records are made and dropped with the slots on the message thread; here only matching pairs
    // are evaluated.
    float inputLevel = -1.0f;
    auto levelOfBlock = [&]
    {
        if (inputLevel >= 0.0f)
            return inputLevel;

        // The description's instrument rule, without building a description on the audio thread.
        if (getTotalNumInputChannels() == 0 || juce::JUCEApplicationBase::isStandaloneApp())
        {
            inputLevel = heldNotes.isAnyNoteOn() ? 1.0f : 0.0f;
        }
        else if (work.getNumChannels() == 0 || n == 0 || work.hasBeenCleared())
        {
            inputLevel = 0.0f;
        }
        else
        {
            // Four sums side by side, so that the additions do not wait on one running total; the
            // level is rounded to float, far coarser than the order of the double additions.
            const float* x = work.getReadPointer (0);
            double sums[4] {};
            int i = 0;

            for (; i + 4 <= n; i += 4)
                for (int j = 0; j < 4; ++j)
                    sums[j] += (double) x[i + j] * (double) x[i + j];

            for (; i < n; ++i)
                sums[0] += (double) x[i] * (double) x[i];

            inputLevel = (float) std::sqrt (((sums[0] + sums[1]) + (sums[2] + sums[3])) / n);
        }

        return inputLevel;
    };

    // Both locks once per block: slot edits only swap pointers under them and let what they replace
    // go afterwards, so every entry read here by raw pointer stays alive until the block is done and
    // nothing is destroyed on this thread.
    const juce::ScopedLock slotLock (modSlots.getLock());
    const juce::ScopedLock recordLock (stateLock);

    const int slots = juce::jmin (modSlots.size(), (int) modStates.size());

    for (int j = 0; j < slots; ++j)
    {
        auto* mod = modSlots.getObjectPointerUnchecked (j);
        auto& record = modStates[(size_t) j];

        if (mod == nullptr || record == nullptr || mod->type == AutoMod::midiMod)
            continue;

        record->numSamples = n;
        record->inputLevel = levelOfBlock();
        mod->processAutomation (record);

        // A modulator fed something it cannot make sense of must not silence the parameters it
        // reaches: a block with any non-finite output counts as no modulation at all.
        if (n > 0 && record->output.size() >= n)
        {
            auto* out = record->output.getRawDataPointer();

            for (int s = 0; s < n; ++s)
            {
                if (! std::isfinite (out[s]))
                {
                    juce::FloatVectorOperations::clear (out, n);
                    break;
                }
            }
        }
    }

    // With no modulator that could reach a parameter, the pass below sets every modulation to 0
    // and every parameter to its own plain value: after one such pass it has nothing to do until a
    // parameter changes (value, range, quantisation or inversion) or a modulator runs again.
    bool anyModulator = false;

    for (int i = 0; i < slots && ! anyModulator; ++i)
    {
        const auto* mod = modSlots.getObjectPointerUnchecked (i);
        anyModulator = mod != nullptr && modStates[(size_t) i] != nullptr && mod->enabled && mod->type != AutoMod::blankMod;
    }

    const auto changes = ParameterChanges::current();

    if (! anyModulator && modPassAtRest && changes == modPassChanges)
        return;

    modPassChanges = changes;
    modPassAtRest = ! anyModulator;

    for (int p = 0; p < getNumPublishedParams(); ++p)
    {
        auto* param = getPublishedParam (p);
        auto* value = param != nullptr ? param->getParam() : nullptr;

        if (value == nullptr)
            continue;

        float sum = 0.0f;

        for (int i = 0; i < slots; ++i)
        {
            auto* mod = modSlots.getObjectPointerUnchecked (i);
            auto* record = modStates[(size_t) i].get();

            if (mod == nullptr || record == nullptr || ! mod->enabled || mod->type == AutoMod::blankMod
                || record->output.size() < n)
                continue;

            const float amount = value->getModScalar (i);

            // An unassigned slot adds nothing, whatever its modulator produced.
            if (amount == 0.0f || ! std::isfinite (amount))
                continue;

            if (param->showVisualModulation)
                value->addToModBuffer (record->output.getRawDataPointer(), amount, n);

            // A record keeps the size of the longest block it has seen: this block's value is at n - 1,
            // not at its end.
            const float contribution = amount * (n > 0 ? record->output.getUnchecked (n - 1) : 0.0f);

            if (! std::isfinite (contribution))
                continue;

            if (contribution != 0.0f)
                param->setModColour (param->getModColour().interpolatedWith (mod->colour, std::abs (contribution) * 0.4f));

            sum += contribution;
        }

        // From the stored value rather than the host-facing one, so inversion, the current range,
        // quantisation and integer truncation hold while modulated.
        if (! std::isfinite (sum))
            sum = 0.0f;

        param->setModValue (sum);
        value->setValue (param->modulatedPlainValue (value->getNormalisedValue(), param->getModValue()), false);
    }
}
