#include "editor/PresetBrowser.h"

#include "core/InternalPlugin.h"
#include "services/libraryManager.h"

SearchLayout::SearchThread::SearchThread (SearchLayout& owner) : juce::Thread ("Preset Search"), layout (owner) {}
SearchLayout::SearchThread::~SearchThread() { stopThread (-1); }
void SearchLayout::SearchThread::run() {}

SearchLayout::SearchLayout (InternalPlugin* shown) : searchCols (shown), processor (shown)
{
    setName ("search layout");
    api = &sharedData->getLibrary().api;
    addAndMakeVisible (searchCols);
    searchCols.linkSearchResults (results);
    results.addListener (&searchCols);
}

SearchLayout::~SearchLayout()
{
    results.removeListener (&searchCols);
}

juce::CriticalSection& SearchLayout::searchLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void SearchLayout::refreshSearch (bool) {}
void SearchLayout::refreshUI() {}
void SearchLayout::clearSearch() { results = juce::ValueTree ("Results"); }
void SearchLayout::searchLocal() {}
void SearchLayout::addOnlineResults (juce::ValueTree) {}
void SearchLayout::parseAudioClipsTree (juce::ValueTree) {}
void SearchLayout::addPresetResultToPack (const juce::String&, juce::ValueTree, bool) {}
void SearchLayout::addPackResult (juce::ValueTree) {}
void SearchLayout::refreshPack (juce::ValueTree) {}
void SearchLayout::setOwned (juce::ValueTree, int) {}
void SearchLayout::setSearchMode (SearchType type) { getSearchParams().searchType = type; }
void SearchLayout::showLocalLibrary (bool) {}
bool SearchLayout::isPackMode() const { return api->currentSearch.searchType == 1 || api->currentSearch.searchType == 3; }
SearchParameters& SearchLayout::getSearchParams() { return api->currentSearch; }
void SearchLayout::labelTextChanged (juce::Label*) {}
void SearchLayout::buttonClicked (juce::Button*) {}
void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster*) {}
void SearchLayout::paint (juce::Graphics&) {}
void SearchLayout::resized() { searchCols.setBounds (getLocalBounds().withTrimmedTop (28)); }
void SearchLayout::resized_sidebar() {}
bool SearchLayout::collectLocalMatches (const juce::String&, LocalMatches&) { return false; }
void SearchLayout::mergeLocalMatches (const LocalMatches&) {}
bool SearchLayout::isSearching() const { return searchThread.isThreadRunning(); }
juce::ValueTree SearchLayout::findPack (const juce::String&) const { return {}; }
juce::ValueTree SearchLayout::getOrCreatePacks() { return {}; }
void SearchLayout::stopSearchThread() {}
juce::String SearchLayout::getProductForPacks() const { return {}; }
