#include "editor/SearchCols.h"

#include "core/InternalPlugin.h"

SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree shown) : item (shown) {}
void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics&) {}
void SearchCols::PresetColumn::PresetItem::mouseDown (const juce::MouseEvent&) {}
void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent&) {}
void SearchCols::PresetColumn::PresetItem::timerCallback() {}

SearchCols::PresetColumn::PresetColumn() = default;
void SearchCols::PresetColumn::setPresets (juce::ValueTree, bool) {}
void SearchCols::PresetColumn::addPreset (juce::ValueTree) {}
void SearchCols::PresetColumn::clear() {}
void SearchCols::PresetColumn::resized() {}

SearchCols::PackColumn::PackItem::PackItem (juce::ValueTree shown) : pack (shown) {}
void SearchCols::PackColumn::PackItem::refreshUI() {}
void SearchCols::PackColumn::PackItem::viewPackItems() {}
void SearchCols::PackColumn::PackItem::resized() {}
void SearchCols::PackColumn::PackItem::paint (juce::Graphics&) {}
void SearchCols::PackColumn::PackItem::timerCallback() {}
bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&) { return false; }
void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray&, int, int) {}

SearchCols::PackColumn::PackColumn() = default;
void SearchCols::PackColumn::addPacks (juce::ValueTree) {}
void SearchCols::PackColumn::clear() {}
void SearchCols::PackColumn::setFocusedPack (juce::ValueTree) {}
void SearchCols::PackColumn::viewFocusedPackItems() {}
void SearchCols::PackColumn::resized() {}

SearchCols::SearchCols (InternalPlugin* shown) : processor (shown) {}
SearchCols::~SearchCols() = default;

void SearchCols::linkSearchResults (juce::ValueTree tree)
{
    results = tree;
}

void SearchCols::refreshUI() {}
void SearchCols::checkForMorePresets() {}
void SearchCols::downloadAsset (juce::ValueTree) {}
void SearchCols::resized() {}
void SearchCols::mouseDown (const juce::MouseEvent&) {}
void SearchCols::mouseDoubleClick (const juce::MouseEvent&) {}
void SearchCols::scrollBarMoved (juce::ScrollBar*, double) {}
void SearchCols::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) {}
void SearchCols::valueTreeRedirected (juce::ValueTree&) {}
void SearchCols::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) {}
