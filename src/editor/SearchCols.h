#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The browser's results in two scrolling columns: the packs as tiles on the left, the items of
    the focused pack as rows on the right. It follows the browser's results tree, turns clicks into
    pack selection, downloads and purchases, double-clicks into loading, drags into text drags and
    scrolling to the end into further pages.

    Threads: message thread; tree callbacks from other threads hand their work over. */
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener
{
public:
    /** The right column: one row per item of the shown list that has a "name" or "title". */
    class PresetColumn : public ColorShiftingComponent
    {
    public:
        /** One item row. */
        class PresetItem : public ColorShiftingComponent,
                           public juce::Timer,
                           public juce::DragAndDropContainer
        {
        public:
            explicit PresetItem (juce::ValueTree item);

            void paint (juce::Graphics&) override;
            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void timerCallback() override;

            juce::ValueTree item;
            int hoverCount = 100;
            bool selected = false;

        private:
            juce::SharedResourcePointer<MySharedData> sharedData;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
        };

        PresetColumn();

        void setPresets (juce::ValueTree list, bool unused = false);
        void addPreset (juce::ValueTree item);
        void clear();
        void resized() override;

        juce::ValueTree items;
        juce::ValueTree focusedItem;
        juce::OwnedArray<PresetItem> rows;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetColumn)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetColumn)
    };

    /** The left column: one tile per pack of the results. */
    class PackColumn : public ColorShiftingComponent
    {
    public:
        /** One pack tile. */
        class PackItem : public ColorShiftingComponent,
                         public juce::FileDragAndDropTarget,
                         public juce::Timer
        {
        public:
            explicit PackItem (juce::ValueTree pack);

            void refreshUI();
            void viewPackItems();
            void resized() override;
            void paint (juce::Graphics&) override;
            void timerCallback() override;

            bool isInterestedInFileDrag (const juce::StringArray& files) override;
            void filesDropped (const juce::StringArray& files, int x, int y) override;
            void fileDragEnter (const juce::StringArray&, int, int) override {}
            void fileDragExit (const juce::StringArray&) override {}

            juce::ValueTree pack;
            juce::Image image { juce::Image::ARGB, 200, 200, true };
            juce::File imageFile;
            juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageFitted };
            juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageFitted };
            juce::DrawableButton downloadButton { "download", juce::DrawableButton::ImageFitted };
            bool selected = false;

        private:
            juce::SharedResourcePointer<MySharedData> sharedData;
            API_Adaptor* api = nullptr;

            JUCE_DECLARE_WEAK_REFERENCEABLE (PackItem)
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
        };

        PackColumn();

        void addPacks (juce::ValueTree packs);
        void clear();
        void setFocusedPack (juce::ValueTree pack);
        void viewFocusedPackItems();
        void resized() override;
        void paint (juce::Graphics&) override {}

        juce::ValueTree focusedPack;
        juce::OwnedArray<PackItem> tiles;

    private:
        juce::SharedResourcePointer<MySharedData> sharedData;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackColumn)
    };

    explicit SearchCols (InternalPlugin* processor);
    ~SearchCols() override;

    /** Adopts tree as the results. The owner registers this view as a listener of its own handle
        of the tree, so that assigning a new tree to that handle reaches valueTreeRedirected. */
    void linkSearchResults (juce::ValueTree tree);

    void refreshUI();
    void checkForMorePresets();
    void downloadAsset (juce::ValueTree item);

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::ValueTree results;
    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packViewport, presetViewport;

private:
    juce::WeakReference<InternalPlugin> processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* api = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
