#pragma once

#include <juce_core/juce_core.h>

/** One search of the web service's catalogue, copied by value. Every web client keeps its current
    search; the browser writes into the content library's one. Message thread only. */
struct SearchParameters
{
    /** The kinds of catalogue search; 1 and 3 are the pack kinds. Kept inside the record so that
        the short names do not collide with members such as a processor's "presets" tree. */
    enum SearchType : int
    {
        audioClips = 0,
        audioPacks = 1,
        presets = 2,
        presetPacks = 3
    };

    juce::String searchText;
    juce::String secondaryText; // carried with the search, never sent
    juce::String productName;
    juce::String artistName;
    int artistId = -1;
    juce::String genre;
    juce::String packName;
    int packId = -1;
    float rangeLow = 0.0f;      // carried with the search, never sent
    float rangeHigh = 100.0f;   // carried with the search, never sent
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String audioType;
    bool online = true;
    bool local = true;
    bool ownedOnly = false;
    int page = 1;
    int pageCount = 1;
    int searchType = audioClips;
};

using SearchType = SearchParameters::SearchType;
