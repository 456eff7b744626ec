// The pages of the modulation views: the row of modulator tiles, the per-parameter panel and the
// amount mixer, each on processors that have run blocks of their own so traces and bars show output.

#include "GalleryPages.h"
#include "GalleryProcessor.h"
#include "StatesPage.h"

#include "core/MySharedData.h"
#include "engine/modulation/ModFactory.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/ModControllerUI.h"
#include "modulation_ui/ModMixer.h"

namespace gallery
{
namespace
{
/** A states page that also owns the processors its views show, and lets the views go first. */
class ModulationStatesPage : public StatesPage
{
public:
    using StatesPage::StatesPage;

    ~ModulationStatesPage() override
    {
        while (! owned.empty())
            owned.pop_back();
        processors.clear();
    }

    /** A master processor with the given kinds in its slots that has run a second of blocks. */
    ModulatingGalleryProcessor& processorWith (std::initializer_list<AutoMod::MOD_TYPE> kinds)
    {
        auto& p = *processors.add (new ModulatingGalleryProcessor());
        int slot = 0;
        for (auto kind : kinds)
        {
            if (slot == 0)
                p.setMod (0, kind);
            else
                p.addMod (kind);
            ++slot;
        }
        p.runBlocks (100);
        return p;
    }

    juce::OwnedArray<ModulatingGalleryProcessor> processors;
};

void settleTiles (ModRow& row)
{
    row.resized();
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    for (int i = 0; i < row.getNumTiles(); ++i)
        row.getTile (i)->resized();
}

/** A row on p, its tiles made at once; the tiles listed in closed are unpinned. */
ModRow* showRow (ModulationStatesPage& page, ModulatingGalleryProcessor& p, juce::Rectangle<int> bounds,
                 const juce::String& caption, std::initializer_list<int> closed = {})
{
    auto* row = page.show (std::make_unique<ModRow> (&p), bounds, caption);
    row->setChecking (false);
    row->rebuildEditors();
    for (int i : closed)
        if (auto* tile = row->getTile (i))
            tile->getPinButton().setToggleState (false, juce::dontSendNotification);
    settleTiles (*row);
    return row;
}

std::unique_ptr<juce::Component> rowPage (int theme)
{
    auto page = std::make_unique<ModulationStatesPage> ("Modulation row", theme, 1400, 760);
    juce::SharedResourcePointer<MySharedData> shared;

    auto& blank = page->processorWith ({ AutoMod::blankMod });
    showRow (*page, blank, { 16, 80, 430, 210 }, "430 x 210: a new slot, pinned open");

    auto& twoLfos = page->processorWith ({ AutoMod::lfoMod, AutoMod::lfoMod });
    shared->setFocusedMod (twoLfos.getMod (0).get());
    showRow (*page, twoLfos, { 480, 80, 430, 210 }, "focused LFO, and one closed with its trace", { 0, 1 });

    auto& overflowing = page->processorWith ({ AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::blankMod });
    showRow (*page, overflowing, { 944, 80, 430, 210 }, "overflowing: three pinned, the row scrolls");

    auto& mixed = page->processorWith ({ AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::blankMod });
    mixed.getMod (1)->setEnabled (false);
    mixed.installBuiltInMod (2, createModulator (AutoMod::lfoMod));
    mixed.runBlocks (100);
    auto* row = showRow (*page, mixed, { 16, 340, 920, 135 }, "920 x 135: a trace, disabled, built-in, and a blank slot hovered", { 0, 1, 2 });
    if (auto* tile = row->getTile (3))
        tile->updateButtonVisibility (true);

    auto& midi = page->processorWith ({ AutoMod::curveMod, AutoMod::midiMod });
    showRow (*page, midi, { 16, 530, 920, 135 }, "920 x 135: a curve and a MIDI modulator, closed", { 0, 1 });

    return page;
}

/** A panel on p's parameter, its tabs made at once, with slot focused. */
AutoModLayout* showPanel (ModulationStatesPage& page, ModulatingGalleryProcessor& p, int parameter, int slot,
                          juce::Point<int> at, const juce::String& caption)
{
    auto* panel = page.show (std::make_unique<AutoModLayout> (&p, parameter),
                             { at.x, at.y, AutoModLayout::defaultWidth, AutoModLayout::defaultHeight }, caption);
    panel->setChecking (false);
    panel->rebuildEditors();
    panel->focusedModIndex = slot;
    panel->refreshUI();
    return panel;
}

int parameterIndex (InternalPlugin& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumParams(); ++i)
        if (p.getControlParameter (i)->getName (100) == name)
            return i;
    return 0;
}

std::unique_ptr<juce::Component> panelPage (int theme)
{
    auto page = std::make_unique<ModulationStatesPage> ("Modulation panel", theme, 940, 560);

    auto& one = page->processorWith ({ AutoMod::lfoMod });
    one.getParameterByName ("Depth")->getParam()->setModScalar (0, 0.6f);
    showPanel (*page, one, parameterIndex (one, "Depth"), 0, { 16, 80 }, "one slot, on \"Depth\"");

    auto& six = page->processorWith ({ AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::stepSeqMod, AutoMod::curveMod,
                                       AutoMod::metaMod, AutoMod::blankMod });
    auto* paged = showPanel (*page, six, parameterIndex (six, "Release Time"), 1, { 490, 80 }, "six slots, paged once");
    paged->getNextButton().onClick();

    auto& none = page->processorWith ({ AutoMod::lfoMod, AutoMod::envFollowerMod });
    showPanel (*page, none, none.getNumParams() + 5, 0, { 16, 330 }, "a parameter past the list: \"none\"");

    auto& inactive = page->processorWith ({ AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::blankMod });
    inactive.getMod (1)->setEnabled (false);
    showPanel (*page, inactive, parameterIndex (inactive, "Depth"), 1, { 490, 330 }, "the focused tab's modulator disabled");

    return page;
}

std::unique_ptr<juce::Component> mixerPage (int theme)
{
    auto page = std::make_unique<ModulationStatesPage> ("Modulation mixer", theme, 520, 280);

    auto& one = page->processorWith ({ AutoMod::lfoMod });
    one.getParameterByName ("Depth")->getParam()->setModScalar (0, 0.5f);
    auto* single = page->show (std::make_unique<ModMixer> (&one, parameterIndex (one, "Depth")),
                               { 16, 80, 40, 150 }, "one slot");
    single->setSize (ModMixer::sizeFor (1).getWidth(), ModMixer::mixerHeight);

    auto& four = page->processorWith ({ AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::curveMod, AutoMod::blankMod });
    auto* depth = four.getParameterByName ("Depth")->getParam();
    depth->setModScalar (0, 1.0f);
    depth->setModScalar (1, -0.4f);
    depth->setModScalar (2, 0.25f);
    page->show (std::make_unique<ModMixer> (&four, parameterIndex (four, "Depth")),
                { 240, 80, ModMixer::sizeFor (4).getWidth(), ModMixer::mixerHeight }, "four slots");
    return page;
}
} // namespace

juce::StringArray modulationPageNames()
{
    return { "mod-row", "mod-panel", "mod-mixer" };
}

std::unique_ptr<juce::Component> makeModulationPage (const juce::String& name, int theme)
{
    if (name == "mod-row") return rowPage (theme);
    if (name == "mod-panel") return panelPage (theme);
    if (name == "mod-mixer") return mixerPage (theme);
    return nullptr;
}
} // namespace gallery
