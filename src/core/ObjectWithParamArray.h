#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class MidiParam;
class ParameterValueObject;

/** A processor's ordered list of parameters, with optional named groups of indices. The order is the
    order the host sees, the order scenes and settings walk, and the index space of the link menu and the
    modulation panels.

    Ownership: the list owns its parameters until it hands them to a processor (publishParamsTo); from
    then on the framework owns them and the list never deletes them. Placeholders appended after the
    first publication are never handed to the host and stay the list's.

    Threads: the list is built and grows (owners, placeholders, linking) on the message thread. Growing
    never moves what a reader holds: storage that fills up is replaced by a larger copy and the old one
    stays alive until the list dies. The audio thread walks only the published parameters
    (getNumPublishedParams, getPublishedParam), without a lock. */
class ObjectWithParamArray
{
public:
    /** Named, inclusive range of indices. Groups may overlap; nothing checks them against the list. */
    struct ParamGroup
    {
        int first = 0;
        int last = 0;
        juce::String name;
    };

    ObjectWithParamArray();
    virtual ~ObjectWithParamArray();

    //==============================================================================
    // Lookup (message thread)

    virtual int getNumParams() const noexcept;

    /** The parameter at index, or null outside the list. */
    virtual MidiParam* getControlParameter (int index) const noexcept;

    /** Always "gah"; kept for callers that ask a list for a parameter's control name. */
    virtual juce::String getControlParameterName (int index) const;

    /** The value object of the parameter at index, or null outside the list. */
    virtual ParameterValueObject* getParamAsValue (int index) const noexcept;

    /** The parameter at index; past the end, placeholders "Parameter<index>" (range 0..1) are appended
        until it exists. Null for a negative index. */
    MidiParam* getMidiParam (int index);

    /** The first parameter whose display name is exactly name; null when none. */
    MidiParam* getParameterByName (const juce::String& name) const;

    /** Sets the plain value of the first parameter named name; nothing when none is. */
    void setParameterByName (const juce::String& name, const juce::var& value);

    //==============================================================================
    // Building (message thread)

    /** Appends a parameter and takes ownership of it. Returns it. */
    MidiParam* addParam (MidiParam* newParam);

    void addParamGroup (int first, int last, const juce::String& name);

    /** The name of the last-added group that contains index; "" when none does. */
    juce::String getParameterGroup (int index) const;

    const juce::Array<ParamGroup>& getParamGroups() const noexcept { return groups; }

    /** Links this list's parameters, in order, to other's, skipping other's "Enabled"; grows this list
        with placeholders to other's length first. Null unlinks every parameter. */
    void linkToOtherParamArray (ObjectWithParamArray* other);

    //==============================================================================
    // Publication

    /** Hands every parameter not yet published to processor (addParameter, with listener when given),
        in list order, and returns how many. Placeholders made after the first publication are not
        handed over. Message thread. */
    int publishParamsTo (juce::AudioProcessor& processor, juce::AudioProcessorParameter::Listener* listener = nullptr);

    /** The parameters the audio thread may walk: those published, in host order. Any thread; audio
        thread. */
    int getNumPublishedParams() const noexcept { return numPublished.load (std::memory_order_acquire); }
    MidiParam* getPublishedParam (int index) const noexcept;

    //==============================================================================
    // Walks over every parameter, in list order (message thread or load/save thread)

    void loadScene (juce::ValueTree tree);
    void saveScene (juce::ValueTree tree);
    void loadSettings (juce::ValueTree tree);
    void saveSettings (juce::ValueTree tree);

private:
    struct Entry
    {
        MidiParam* param = nullptr;
        bool hostEligible = true;  // false for placeholders made after the first publication
        bool ownedByList = true;   // false once handed to a processor
    };

    MidiParam* entryAt (int index) const noexcept;
    void append (MidiParam* p, bool hostEligible);
    MidiParam* appendPlaceholder (const juce::String& name);

    juce::Array<ParamGroup> groups;

    // Every storage block ever used, newest last; readers load `count` first, then `storage`.
    std::vector<std::unique_ptr<Entry[]>> blocks;
    std::atomic<Entry*> storage { nullptr };
    std::atomic<int> count { 0 };
    int capacity = 0;

    std::atomic<int> numPublished { 0 };
    bool everPublished = false;

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
