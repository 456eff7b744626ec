/*
 * Keeps an ordered parameter list in a growing block of entries that can be read without a lock
 * while it grows. Additions go through append; lookups, walks and linking reach this list's
 * entries through entryAt, which checks the index against count. publishParamsTo hands a leading
 * run of entries to a processor and then raises numPublished, the bound that getPublishedParam
 * checks.
 */
#include "core/ObjectWithParamArray.h"

#include "core/MidiParam.h"

namespace
{
// Room for every parameter a processor declares, so that growth is rare.
constexpr int initialCapacity = 64;

const juce::NormalisableRange<float> placeholderRange { 0.0f, 1.0f };
} // namespace

// The first block is stored before anyone can read, so storage points at real entries from here on
// and readers need no null check.
ObjectWithParamArray::ObjectWithParamArray()
{
    blocks.push_back (std::make_unique<Entry[]> ((size_t) initialCapacity));
    capacity = initialCapacity;
    storage.store (blocks.back().get(), std::memory_order_release);
}

ObjectWithParamArray::~ObjectWithParamArray()
{
    // The newest block is the one to ask: ownership flags change only there, and older blocks keep
    // outdated copies.
    auto* entries = storage.load (std::memory_order_acquire);

    // Published parameters belong to the framework, which deletes them with the processor; a parameter
    // that reached a processor some other way (it has a host index) is left to it too.
    for (int i = count.load(); --i >= 0;)
        if (entries[i].ownedByList && entries[i].param->getParameterIndex() < 0)
            delete entries[i].param;
}

//==============================================================================
MidiParam* ObjectWithParamArray::entryAt (int index) const noexcept
{
    // Count is loaded before storage because append stores a new block before the raised count: a
    // reader that sees 65 also gets the block holding 65 entries. The other way round, index 64
    // could meet the old block of 64.
    const int n = count.load (std::memory_order_acquire);

    if (index < 0 || index >= n)
        return nullptr;

    return storage.load (std::memory_order_acquire)[index].param;
}

void ObjectWithParamArray::append (MidiParam* p, bool hostEligible)
{
    jassert (p != nullptr);
    const int n = count.load (std::memory_order_relaxed);

    // The 65th append lands here and copies 64 entries into a block of 128.
    if (n == capacity)
    {
        // Copy into a larger block and publish it; the old block stays valid for a reader that still
        // holds it.
        const int newCapacity = capacity * 2;
        auto bigger = std::make_unique<Entry[]> ((size_t) newCapacity);
        std::copy (blocks.back().get(), blocks.back().get() + n, bigger.get());
        blocks.push_back (std::move (bigger));
        capacity = newCapacity;
        storage.store (blocks.back().get(), std::memory_order_release);
    }

    // The entry is filled just past the current count, where no lookup goes, and the release store
    // then makes it reachable. Swapped, a reader could meet a half-written entry.
    blocks.back()[(size_t) n] = { p, hostEligible, true };
    count.store (n + 1, std::memory_order_release);
}

MidiParam* ObjectWithParamArray::appendPlaceholder (const juce::String& name)
{
    auto* p = new MidiParam (name, placeholderRange);
    // Until the first publication a placeholder may still become a host parameter; after it, the
    // entry is marked so that publishParamsTo stops there.
    append (p, ! everPublished);
    return p;
}

MidiParam* ObjectWithParamArray::addParam (MidiParam* newParam)
{
    // Null is handed back without being stored, so the walks can use entryAt's result below the
    // count unchecked.
    if (newParam != nullptr)
        append (newParam, true);

    return newParam;
}

//==============================================================================
int ObjectWithParamArray::getNumParams() const noexcept
{
    return count.load (std::memory_order_acquire);
}

MidiParam* ObjectWithParamArray::getControlParameter (int index) const noexcept
{
    return entryAt (index);
}

juce::String ObjectWithParamArray::getControlParameterName (int) const
{
    return "gah";
}

ParameterValueObject* ObjectWithParamArray::getParamAsValue (int index) const noexcept
{
    auto* p = entryAt (index);
    return p != nullptr ? p->getParam() : nullptr;
}

MidiParam* ObjectWithParamArray::getMidiParam (int index)
{
    if (index < 0)
        return nullptr;

    // With 3 parameters, index 5 appends Parameter3, Parameter4 and Parameter5.
    while (getNumParams() <= index)
        appendPlaceholder ("Parameter" + juce::String (getNumParams()));

    return entryAt (index);
}

MidiParam* ObjectWithParamArray::getParameterByName (const juce::String& name) const
{
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = entryAt (i); p->getDisplayName() == name)
            return p;

    return nullptr;
}

void ObjectWithParamArray::setParameterByName (const juce::String& name, const juce::var& value)
{
    if (auto* p = getParameterByName (name))
        p->updateValue (p->convertTo0to1 ((float) value), true, 0.0);
}

//==============================================================================
void ObjectWithParamArray::addParamGroup (int first, int last, const juce::String& name)
{
    groups.add ({ first, last, name });
}

juce::String ObjectWithParamArray::getParameterGroup (int index) const
{
    // Searches backwards so that the newest group wins: with 0..9 "A" added before 4..6 "B", index
    // 5 gives "B" and index 8 gives "A".
    for (int i = groups.size(); --i >= 0;)
        if (const auto& g = groups.getReference (i); index >= g.first && index <= g.last)
            return g.name;

    return {};
}

void ObjectWithParamArray::linkToOtherParamArray (ObjectWithParamArray* other)
{
    if (other == nullptr)
    {
        for (int i = 0; i < getNumParams(); ++i)
            entryAt (i)->linkToParam (nullptr, true, true);

        return;
    }

    while (getNumParams() < other->getNumParams())
        appendPlaceholder ("Parameter" + juce::String (getNumParams() + 1));

    // Falls one behind j for each skipped switch, which keeps the links dense: if other holds
    // Gain, Enabled, Pan, entry 0 links to Gain and entry 1 to Pan.
    int next = 0;

    for (int j = 0; j < getNumParams(); ++j)
    {
        if (j < other->getNumParams())
        {
            auto* target = other->getControlParameter (j);

            // A list's own on/off switch is not something another list's parameter stands for.
            if (target->getDisplayName() == "Enabled")
                continue;

            entryAt (next++)->linkToParam (target, true, true);
        }
        else
        {
            entryAt (j)->linkToParam (nullptr, true, true);
        }
    }
}

//==============================================================================
int ObjectWithParamArray::publishParamsTo (juce::AudioProcessor& processor,
                                           juce::AudioProcessorParameter::Listener* listener)
{
    auto* entries = storage.load (std::memory_order_acquire);
    const int n = getNumParams();
    int published = numPublished.load (std::memory_order_relaxed);
    // Work resumes where the last call ended, so no parameter or listener is added twice; going
    // from 3 published to 5 returns 2.
    const int first = published;

    // Stops at the first placeholder that must never reach the host, so that the published parameters
    // stay a prefix of the list and keep their list indices as host indices.
    while (published < n && entries[published].hostEligible)
    {
        auto& entry = entries[published];
        processor.addParameter (entry.param);
        entry.ownedByList = false;

        if (listener != nullptr)
            entry.param->addListener (listener);

        ++published;
    }

    everPublished = true;
    // Stored after the loop, so the audio thread meets a parameter only once the processor has it.
    numPublished.store (published, std::memory_order_release);
    return published - first;
}

MidiParam* ObjectWithParamArray::getPublishedParam (int index) const noexcept
{
    if (index < 0 || index >= getNumPublishedParams())
        return nullptr;

    return storage.load (std::memory_order_acquire)[index].param;
}

//==============================================================================
void ObjectWithParamArray::loadScene (juce::ValueTree tree)
{
    // A ValueTree is a handle, so every parameter here works on the caller's own tree, not a copy.
    for (int i = 0; i < getNumParams(); ++i)
        entryAt (i)->loadScene (tree);
}

void ObjectWithParamArray::saveScene (juce::ValueTree tree)
{
    for (int i = 0; i < getNumParams(); ++i)
        entryAt (i)->saveScene (tree);
}

void ObjectWithParamArray::loadSettings (juce::ValueTree tree)
{
    for (int i = 0; i < getNumParams(); ++i)
        entryAt (i)->loadSettings (tree);
}

void ObjectWithParamArray::saveSettings (juce::ValueTree tree)
{
    for (int i = 0; i < getNumParams(); ++i)
        entryAt (i)->saveSettings (tree);
}
