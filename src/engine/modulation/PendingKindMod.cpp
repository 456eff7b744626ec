/*
 * Keeps a private copy of a slot's record between load and save, out of reach of later edits to
 * the caller's tree.
 */
#include "engine/modulation/PendingKindMod.h"

namespace
{
const juce::Identifier modTypeKey { "modType" };
}

PendingKindMod::PendingKindMod (MOD_TYPE kind)
{
    type = kind;
}

PendingKindMod::~PendingKindMod() = default;

void PendingKindMod::loadScene (juce::ValueTree record)
{
    // Copied before locking to keep the lock short; an invalid record clears the stored one.
    auto copy = record.isValid() ? record.createCopy() : juce::ValueTree();

    const juce::ScopedLock sl (recordLock);
    storedRecord = std::move (copy);
}

void PendingKindMod::saveScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    const juce::ScopedLock sl (recordLock);

    if (storedRecord.isValid())
    {
        for (int i = 0; i < storedRecord.getNumProperties(); ++i)
        {
            const auto name = storedRecord.getPropertyName (i);
            record.setProperty (name, storedRecord[name], nullptr);
        }

        // A tree has at most one parent, so copies go out and the stored children stay.
        for (const auto& child : storedRecord)
            record.appendChild (child.createCopy(), nullptr);
    }

    // Written last to override any modType among the stored properties.
    record.setProperty (modTypeKey, static_cast<int> (getType()), nullptr);
}
