// The modulation row inside real editors that open and close: its tiles listen to the whole desktop
// and to the shared state, so a tile that outlived its row, or a listener left behind, would be
// reached later. Under the address sanitizer a late call is a failure, and the leak report fails the
// test.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "editor/AP_Layout.h"
#include "modulation_ui/ModControllerUI.h"
#include "support/MessagePump.h"
#include "ui/UiTestSupport.h"

namespace mod_row_editor_test
{

using hollowtap::test::eventCeilingMs;
using hollowtap::test::PanelProcessor;
using hollowtap::test::pumpUntil;

namespace
{
struct RowInEditors : hollowtap::test::SharedStateTest
{
    void SetUp() override
    {
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";
    }

    /** An editor on the desktop with its modulation row shown and filled. */
    static std::unique_ptr<AP_Editor> showWithRow (InternalPlugin& processor)
    {
        auto editor = std::make_unique<AP_Editor> (processor.createNativeUI(), &processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->getLayout().getAutomationToggle().setToggleState (true, juce::sendNotificationSync);
        return editor;
    }

    static bool rowFilled (AP_Editor& editor, InternalPlugin& processor)
    {
        auto* row = editor.getLayout().getModRow();
        return row != nullptr && row->isVisible() && row->getNumTiles() == processor.getNumMods();
    }
};
} // namespace

TEST_F (RowInEditors, FiftyOpeningsWithTheRowShownAndTwoInstancesAtOnce)
{
    PanelProcessor first (800, 500), second (640, 360);
    for (auto* p : { &first, &second })
    {
        p->setMod (0, AutoMod::lfoMod);
        p->addMod (AutoMod::adsrMod);
        p->addMod (AutoMod::blankMod);
    }

    for (int i = 0; i < 50; ++i)
    {
        auto editor = showWithRow (first);
        if (i % 10 == 0)
        {
            ASSERT_TRUE (pumpUntil ([&] { return rowFilled (*editor, first); }, eventCeilingMs)) << i;
        }
    }

    {
        auto a = showWithRow (first);
        auto b = showWithRow (second);
        ASSERT_TRUE (pumpUntil ([&] { return rowFilled (*a, first) && rowFilled (*b, second); }, eventCeilingMs));

        // Each row shows its own processor's modulators.
        EXPECT_EQ (b->getLayout().getModRow()->getTile (0)->getModulator(), second.getMod (0).get());
        EXPECT_EQ (a->getLayout().getModRow()->getTile (0)->getModulator(), first.getMod (0).get());
    }

    // With every row gone, the shared focus and link state name nothing of theirs.
    juce::SharedResourcePointer<MySharedData> shared;
    EXPECT_EQ (shared->getFocusedMod(), nullptr);
}
} // namespace mod_row_editor_test
