// The pages of the modulation views: the row of modulator tiles, the per-parameter panel and the
// amount mixer, each on processors that have run blocks of their own so traces and bars show output;
// and the per-kind editors, whose modulators each page runs itself through a record of their own, as
// the owner's block pass would, so live parts show output.

#include "GalleryPages.h"
#include "GalleryProcessor.h"
#include "StatesPage.h"

#include "core/MySharedData.h"
#include "engine/modulation/ModFactory.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/ModControllerUI.h"
#include "modulation_ui/ModMixer.h"
#include "engine/modulation/ADSRMod.h"
#include "engine/modulation/CurveMod.h"
#include "engine/modulation/EnvFollMod.h"
#include "engine/modulation/MetaMod.h"
#include "engine/modulation/MidiMod.h"
#include "engine/modulation/SeqMod.h"
#include "engine/modulation/WaveGenMod.h"
#include "modulation_ui/ADSRModUI.h"
#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/CurveModUI.h"
#include "modulation_ui/EnvFollModUI.h"
#include "modulation_ui/MetaModUI.h"
#include "modulation_ui/MidiModUI.h"
#include "modulation_ui/SeqModUI.h"
#include "modulation_ui/WaveGenModUI.h"

#include <chrono>
#include <thread>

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
        // A derived class's members are destroyed before its base's, so without this loop
        // processors would go while the views in owned still pointed into them. The views go
        // newest first.
        while (! owned.empty())
            owned.pop_back();
        processors.clear();
    }

    /** A master processor with the given kinds in its slots that has run a second of blocks. */
    ModulatingGalleryProcessor& processorWith (std::initializer_list<AutoMod::MOD_TYPE> kinds)
    {
        // The array owns the processor and stores only a pointer to it, so the reference returned
        // here stays valid as later calls add more.
        auto& p = *processors.add (new ModulatingGalleryProcessor());
        int slot = 0;
        for (auto kind : kinds)
        {
            // The first kind goes into slot 0 through setMod and the rest are appended: { lfoMod,
            // adsrMod, blankMod } makes one setMod call and two addMod calls, and ends with slots
            // 0, 1 and 2 in the listed order.
            if (slot == 0)
                p.setMod (0, kind);
            else
                p.addMod (kind);
            ++slot;
        }
        // Blocks run only once all the slots are filled. A modulator put in afterwards has not run
        // yet and needs a further runBlocks, as the built-in one in rowPage gets.
        p.runBlocks (100);
        return p;
    }

    // The pages built on this class do not wait for their wave tables, so a processor still
    // rendering is reported here. One busy processor is enough; a page without processors answers
    // false.
    bool isStillMaking() const override
    {
        for (auto* p : processors)
            if (p->wavesBusy())
                return true;

        return false;
    }

    juce::OwnedArray<ModulatingGalleryProcessor> processors;
};

// Brings a row to its final layout without waiting for the message loop. The animator belongs to
// the whole desktop, so cancelling with true puts all components being animated at their end
// positions, not only this row's; each tile is then laid out again at the size it ended with.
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
    // Tiles have to exist before they can be unpinned, so rebuildEditors comes before the loop.
    // The pin buttons change without notification, so no click handler lays the row out;
    // settleTiles does that once for all of them.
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
    auto page = std::make_unique<ModulationStatesPage> ("Modulation row", theme, 1400, 910);
    juce::SharedResourcePointer<MySharedData> shared;

    auto& blank = page->processorWith ({ AutoMod::blankMod });
    showRow (*page, blank, { 16, 80, 430, 210 }, "430 x 210: a new slot, pinned open");

    auto& twoLfos = page->processorWith ({ AutoMod::lfoMod, AutoMod::lfoMod });
    // Both tiles of this row are unpinned, so the focus is what sets slot 0 apart from slot 1. It
    // is set before the row builds its tiles.
    shared->setFocusedMod (twoLfos.getMod (0).get());
    showRow (*page, twoLfos, { 480, 80, 430, 210 }, "focused LFO, and one closed with its trace", { 0, 1 });

    auto& overflowing = page->processorWith ({ AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::blankMod });
    showRow (*page, overflowing, { 944, 80, 430, 210 }, "overflowing: three pinned, the row scrolls");

    auto& mixed = page->processorWith ({ AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::blankMod });
    // Slot 1 is disabled and slot 2 gets a new modulator after processorWith has already run its
    // blocks. The extra 100 blocks give the replacement output of its own before the row is shown.
    mixed.getMod (1)->setEnabled (false);
    mixed.installBuiltInMod (2, createModulator (AutoMod::lfoMod));
    mixed.runBlocks (100);
    auto* row = showRow (*page, mixed, { 16, 340, 920, 135 }, "920 x 135: a trace, disabled, built-in, and a blank slot hovered", { 0, 1, 2 });
    // Slot 3 is left out of the closed list and so stays as the row made it. There is no real
    // pointer over the page, so the hovered look is switched on by hand.
    if (auto* tile = row->getTile (3))
        tile->updateButtonVisibility (true);

    auto& midi = page->processorWith ({ AutoMod::curveMod, AutoMod::midiMod });
    showRow (*page, midi, { 16, 530, 920, 135 }, "920 x 135: a curve and a MIDI modulator, closed", { 0, 1 });

    auto& fourPinned = page->processorWith ({ AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::lfoMod, AutoMod::blankMod });
    showRow (*page, fourPinned, { 16, 720, 920, 135 }, "920 x 135: four pinned, the row scrolls");

    return page;
}

/** A panel on p's parameter, its tabs made at once, with slot focused. */
AutoModLayout* showPanel (ModulationStatesPage& page, ModulatingGalleryProcessor& p, int parameter, int slot,
                          juce::Point<int> at, const juce::String& caption)
{
    // The tabs are built first, then the index is stored, and refreshUI comes last so that the
    // panel shows the chosen slot. Storing the index after the refresh would leave the panel on
    // the earlier one.
    auto* panel = page.show (std::make_unique<AutoModLayout> (&p, parameter),
                             { at.x, at.y, AutoModLayout::defaultWidth, AutoModLayout::defaultHeight }, caption);
    panel->setChecking (false);
    panel->rebuildEditors();
    panel->focusedModIndex = slot;
    panel->refreshUI();
    return panel;
}

// Finds a parameter's index by exact, case-sensitive name, comparing at most 100 characters of it.
// With duplicates the first wins; a name that matches nothing gives 0, which is also the index of
// the first parameter.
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
    // The amount of slot 0 on this parameter is set before the panel is built, so the panel starts
    // out with 0.6 to show.
    one.getParameterByName ("Depth")->getParam()->setModScalar (0, 0.6f);
    showPanel (*page, one, parameterIndex (one, "Depth"), 0, { 16, 80 }, "one slot, on \"Depth\"");

    auto& six = page->processorWith ({ AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::stepSeqMod, AutoMod::curveMod,
                                       AutoMod::metaMod, AutoMod::blankMod });
    auto* paged = showPanel (*page, six, parameterIndex (six, "Release Time"), 1, { 490, 80 }, "six slots, paged once");
    // The handler is called directly, so the panel has turned its page when this line returns.
    // Button::triggerClick would only post a message for later.
    paged->getNextButton().onClick();

    auto& none = page->processorWith ({ AutoMod::lfoMod, AutoMod::envFollowerMod });
    // Valid indices run from 0 to getNumParams() - 1, so adding 5 is past the end however many
    // parameters the processor has.
    showPanel (*page, none, none.getNumParams() + 5, 0, { 16, 330 }, "a parameter past the list: \"none\"");

    auto& inactive = page->processorWith ({ AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::blankMod });
    // The modulator ran its blocks while enabled and is switched off only now, before the panel is
    // built with its tab, slot 1, focused.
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
    // Only the position given to show is kept: setSize leaves the top left corner at 16, 80 and
    // replaces 40 x 150 with the width sizeFor gives for one slot and the fixed mixer height.
    single->setSize (ModMixer::sizeFor (1).getWidth(), ModMixer::mixerHeight);

    auto& four = page->processorWith ({ AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::curveMod, AutoMod::blankMod });
    auto* depth = four.getParameterByName ("Depth")->getParam();
    // The three amounts cover a full positive, a negative and a small positive bar. Slot 3 is
    // blank and its amount is left alone.
    depth->setModScalar (0, 1.0f);
    depth->setModScalar (1, -0.4f);
    depth->setModScalar (2, 0.25f);
    page->show (std::make_unique<ModMixer> (&four, parameterIndex (four, "Depth")),
                { 240, 80, ModMixer::sizeFor (4).getWidth(), ModMixer::mixerHeight }, "four slots");
    return page;
}

//==============================================================================
constexpr double editorPageRate = 48000.0;
// 480 samples at 48000 Hz last 10 ms. The pages count on this: adsrPage divides milliseconds by 10
// to get block counts, and curvePage runs 35 blocks for 350 ms. Changing the rate or the block
// size means changing those too.
constexpr int editorPageBlock = 480; // 10 ms

/** A states page that owns the modulators its editors show, and lets the editors go first. */
class EditorStatesPage : public StatesPage
{
public:
    using StatesPage::StatesPage;

    ~EditorStatesPage() override
    {
        // The editors point at modulators held by this class, whose members would be destroyed
        // before the base's owned, so the editors are removed here first.
        while (! owned.empty())
            owned.pop_back();
        records.clear();
        modulators.clear();
    }

    // Makes a modulator and the record it runs on, and adds both in the same call, so the two
    // arrays share one index and lastIndex() names the new pair. The reference stays valid because
    // the page's array keeps a count on the modulator. Mod needs a default constructor.
    template <typename Mod>
    Mod& make()
    {
        auto* mod = new Mod();
        modulators.add (mod);
        auto record = AutoMod::ModState::create();
        mod->addState (record);
        records.add (record);
        return *mod;
    }

    /** Runs n blocks of the modulator made at index at the given input level. */
    void run (int index, float level, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Level and length are written again before each block, so whatever a modulator does
            // to these fields, the next block starts from the same input.
            records[index]->inputLevel = level;
            records[index]->numSamples = editorPageBlock;
            modulators[index]->processAutomation (records[index]);
        }
    }

    // Names the modulator made last, so a page has to run it before making another. With none made
    // it is -1, which run cannot take.
    int lastIndex() const { return modulators.size() - 1; }

    // Only wave generators render tables, so other kinds are passed over by the cast. A generator
    // counts as unfinished while its renderer works and also while it has no levels, which covers
    // the time before anything has been published.
    bool isStillMaking() const override
    {
        for (auto* mod : modulators)
            if (auto* wave = dynamic_cast<WaveGenMod*> (mod))
                if (auto generator = wave->getGenerator())
                    if (generator->getRenderer().isBusy() || generator->getNumLevels() == 0)
                        return true;

        return false;
    }

    // The element at an index here and the one at the same index in records belong together: run
    // feeds the record and hands it to the modulator. Adding to one array without the other would
    // pair the wrong ones.
    juce::ReferenceCountedArray<AutoMod> modulators;
    juce::ReferenceCountedArray<AutoMod::ModState> records;
};

/** The editor a modulator gives, owned by the page at bounds. */
template <typename Editor>
Editor* showEditor (EditorStatesPage& page, AutoMod& mod, juce::Rectangle<int> bounds, const juce::String& caption)
{
    // Editor has to be the type that mod.getEditor() really makes; otherwise the cast gives null
    // and a debug build stops at the assertion. Several editors can be made from one modulator, as
    // the pages do to show different sizes.
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (mod.getEditor()));
    jassert (editor != nullptr);
    return page.show (std::move (editor), bounds, caption);
}

/** Waits until a generator's renderer has published, however long a loaded machine takes for it: a
    page drawn before would show a flat wave. The ceiling, by the clock, only keeps a stuck renderer
    from hanging the tool. */
void waitForTables (WaveGenerator& generator)
{
    // The ceiling is two minutes. If it is reached, the function returns without tables, and the
    // page's isStillMaking goes on answering true.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;

    // This thread only sleeps between checks, so the rendering has to progress on another one.
    // Checking the levels as well as the busy flag keeps an idle renderer that has published
    // nothing from passing as finished.
    while ((generator.getRenderer().isBusy() || generator.getNumLevels() == 0)
           && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

std::unique_ptr<juce::Component> blankAndMetaPage (int theme)
{
    auto page = std::make_unique<EditorStatesPage> ("Empty slot and meta editors", theme, 1160, 760);

    // One modulator serves all four editors. It is never run, since a blank slot's editor is shown
    // here for its buttons only.
    auto& blank = page->make<AutoMod>();
    showEditor<BlankModUI> (*page, blank, { 16, 80, 242, 111 }, "242 x 111: the six kinds");
    showEditor<BlankModUI> (*page, blank, { 290, 80, 348, 174 }, "348 x 174");
    auto* hovered = showEditor<BlankModUI> (*page, blank, { 670, 80, 242, 111 }, "\"lfo\" hovered");
    hovered->getButton (2)->hoverShown = true;
    showEditor<BlankModUI> (*page, blank, { 944, 80, 70, 42 }, "70 x 42: under 20, nothing drawn");

    auto& meta = page->make<MetaMod>();
    // The value is set before the blocks so that the output they leave belongs to it. The blank
    // modulator has index 0 and this one index 1, which is what lastIndex() gives.
    meta.meta.setParamValue (35.0f);
    page->run (page->lastIndex(), 0.0f, 2);
    showEditor<MetaModUI> (*page, meta, { 16, 320, 400, 400 }, "meta at 400 x 400, \"Meta\" at 35 %");
    showEditor<MetaModUI> (*page, meta, { 450, 320, 242, 111 }, "meta at 242 x 111");

    return page;
}

std::unique_ptr<juce::Component> lfoPage (int theme)
{
    auto page = std::make_unique<EditorStatesPage> ("LFO editor", theme, 1120, 560);
    juce::SharedResourcePointer<MySharedData> shared;
    // MySharedData is one object for all its users, so the rate and block size are set before any
    // modulator is made here, and they match the length run writes into each record.
    shared->setSampleRateAndBlockSize (editorPageRate, editorPageBlock);

    // Indexed by wave type in the loop below, so the names must stand in the generator's order and
    // there must be at least numWaveTypes of them.
    const char* shapes[] { "sine", "falling saw", "rising saw", "triangle", "square", "noise" };
    juce::Array<WaveGenModUI*> editors;

    for (int type = 0; type < WaveGenerator::numWaveTypes; ++type)
    {
        auto& lfo = page->make<WaveGenMod>();
        // Frequency and wave type are set before calculateAngleDelta, and the blocks wait for the
        // tables, so that the trace is made from the finished wave. Seven blocks are 70 ms, or
        // 0.28 of a cycle at 4 Hz.
        lfo.freq.setParamValue (4.0f);
        lfo.getGenerator()->setWaveType (type);
        lfo.calculateAngleDelta();
        waitForTables (*lfo.getGenerator());
        page->run (page->lastIndex(), 0.0f, 7);

        // Four editors to a row. Type 5 falls in column 1 of row 1, so its editor is at 16 + 272 =
        // 288 and 80 + 160 = 240. The flat example below takes the next free place, at 560, 240.
        const juce::Rectangle<int> at (16 + (type % 4) * 272, 80 + (type / 4) * 160, 242, 111);
        editors.add (showEditor<WaveGenModUI> (*page, lfo, at, juce::String ("\"") + shapes[type] + "\" at 4 Hz"));
    }

    auto& flat = page->make<WaveGenMod>();
    flat.amp.setParamValue (0.0f);
    flat.calculateAngleDelta();
    waitForTables (*flat.getGenerator());
    page->run (page->lastIndex(), 0.0f, 3);
    showEditor<WaveGenModUI> (*page, flat, { 560, 240, 242, 111 }, "\"Amp\" 0: a flat line");

    auto& boxed = page->make<WaveGenMod>();
    boxed.freq.setParamValue (2.0f);
    boxed.calculateAngleDelta();
    waitForTables (*boxed.getGenerator());
    page->run (page->lastIndex(), 0.0f, 5);
    auto* withBox = showEditor<WaveGenModUI> (*page, boxed, { 16, 400, 360, 140 }, "360 x 140, the shape box shown");
    auto& box = withBox->getGraph().getShapeBox();
    // The shape box draws its icons from a preview generator of its own, separate from the
    // modulator's. Redrawing before that one has published would leave the icons without a wave.
    waitForTables (box.getPreview());
    box.redrawIcons();
    box.setVisible (true);

    return page;
}

std::unique_ptr<juce::Component> adsrPage (int theme)
{
    auto page = std::make_unique<EditorStatesPage> ("ADSR editor", theme, 1120, 600);

    // The return type is spelled out because a lambda would otherwise return by value, and the
    // page would set up a copy instead of the modulator it owns. The four times and levels are set
    // first, then refreshAllParams takes them over together.
    const auto makeEnvelope = [&page]() -> ADSRMod&
    {
        auto& adsr = page->make<ADSRMod>();
        adsr.attackParam.setParamValue (300.0f);
        adsr.decayParam.setParamValue (400.0f);
        adsr.releaseParam.setParamValue (600.0f);
        adsr.sustainParam.setParamValue (60.0f);
        adsr.refreshAllParams();
        return adsr;
    };

    // openMs is how long the input stays at 0.9, releasedMs how long it then stays at 0.05; zero
    // leaves out the second part.
    struct Shown
    {
        const char* caption;
        int hovered;
        float openMs, releasedMs;
    };
    // With an attack of 300 ms and a decay of 400 ms, 150 ms is halfway up the attack, 500 ms is
    // 200 ms into the decay, and 1000 ms is past 700 ms and so in the sustain. The last entry then
    // spends 250 ms of its 600 ms release.
    const Shown shown[] {
        { "attack hovered, the dot in the attack", 1, 150.0f, 0.0f },
        { "decay hovered, the dot in the decay", 2, 500.0f, 0.0f },
        { "sustain hovered: a line, no dot", 3, 1000.0f, 0.0f },
        { "release hovered, the dot in the release", 4, 1000.0f, 250.0f },
    };

    for (int i = 0; i < (int) std::size (shown); ++i)
    {
        auto& adsr = makeEnvelope();
        page->run (page->lastIndex(), 0.9f, (int) (shown[i].openMs / 10.0f));
        if (shown[i].releasedMs > 0.0f)
            page->run (page->lastIndex(), 0.05f, (int) (shown[i].releasedMs / 10.0f));

        const juce::Rectangle<int> at (16 + (i % 4) * 272, 80, 242, 111);
        auto* editor = showEditor<ADSRModUI> (*page, adsr, at, shown[i].caption);
        editor->getGraph().setHoveredStage (shown[i].hovered);
        editor->getGraph().hoverShown = true;
    }

    auto& low = makeEnvelope();
    // 0.0005 is about -66 dB. The blocks run at a level of 0, which is still below it, so the
    // envelope stays idle.
    low.setTriggerLevel (0.0005f);
    page->run (page->lastIndex(), 0.0f, 2);
    showEditor<ADSRModUI> (*page, low, { 16, 250, 242, 111 }, "idle, the threshold at the bottom");

    auto& big = makeEnvelope();
    // 40 blocks are 400 ms, which is 100 ms past the end of the attack.
    page->run (page->lastIndex(), 0.9f, 40);
    showEditor<ADSRModUI> (*page, big, { 288, 250, 400, 200 }, "400 x 200, in the decay");

    // Both control panels are made directly on this one modulator instead of through getEditor, so
    // they show the same values at two heights.
    auto& compact = makeEnvelope();
    page->run (page->lastIndex(), 0.9f, 20);
    page->show (std::make_unique<ADSR_ControlUI> (&compact), { 720, 250, 150, 100 }, "panel 150 x 100");
    page->show (std::make_unique<ADSR_ControlUI> (&compact), { 900, 250, 150, 200 }, "panel 150 x 200");

    return page;
}

std::unique_ptr<juce::Component> envFollPage (int theme)
{
    auto page = std::make_unique<EditorStatesPage> ("Envelope-follower editor", theme, 1000, 520);
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setSampleRateAndBlockSize (editorPageRate, editorPageBlock);

    // A level that rises from silence to full scale and falls back, one history frame per block.
    const auto ramp = [] (int block, int blocks)
    {
        // t runs from 0 towards 1 and the level is a triangle in decibels: block 0 of 90 gives -60
        // dB, a gain of 0.001, block 45 gives 0 dB, a gain of 1, and block 89 is back at about
        // -58.7 dB.
        const float t = (float) block / (float) blocks;
        const float db = -60.0f + 60.0f * (t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t);
        return juce::Decibels::decibelsToGain (db);
    };

    // The loop below addresses the first two followers by the fixed indices 0 and 1, so this one
    // has to be made first and the wide one second.
    auto& ramped = page->make<EnvFollMod>();
    auto* editor = showEditor<EnvFollModUI> (*page, ramped, { 16, 80, 242, 111 }, "242 x 111: history after a ramp");
    auto& wide = page->make<EnvFollMod>();
    wide.setWindow (-42.0f, -12.0f);
    auto* wideEditor = showEditor<EnvFollModUI> (*page, wide, { 300, 80, 420, 200 }, "420 x 200: window -42 to -12 dB");

    // The history belongs to the editor, not the modulator, so the editors are made before the
    // blocks run and each takes a frame right after its follower's block. Running all the blocks
    // first would leave only the last level to record.
    for (int block = 0; block < 90; ++block)
    {
        page->run (0, ramp (block, 90), 1);
        page->run (1, ramp (block, 90), 1);
        editor->getHistory().advanceFrame();
        wideEditor->getHistory().advanceFrame();
    }

    auto& fresh = page->make<EnvFollMod>();
    auto* freshEditor = showEditor<EnvFollModUI> (*page, fresh, { 16, 330, 242, 111 }, "a fresh follower");
    // This follower has not run any blocks; only its history moves on, by 20 frames.
    for (int i = 0; i < 20; ++i)
        freshEditor->getHistory().advanceFrame();

    return page;
}

/** A sequencer pattern with something in every kind of step: rising, a dip, a plateau. */
void drawPattern (SeqMod& seq)
{
    const float values[] { -0.8f, -0.4f, 0.0f, 0.5f, 0.9f, 0.6f, -0.2f, -0.9f,
                           -0.5f, 0.3f, 0.3f, 0.8f, 0.1f, -0.3f, 0.7f, -0.6f };
    // Each value is written at the middle of its sixteenth, away from the borders between steps: k
    // = 6 gives 6.5 / 16 = 0.40625. With eight steps, two of these points fall inside every step.
    for (int k = 0; k < 16; ++k)
        seq.setAutomationData (((float) k + 0.5f) / 16.0f, values[k]);
}

/** The sequencer editors' page also holds the parameter an armed sequencer records, and disarms the
    sequencers before it goes. */
class SeqStatesPage : public EditorStatesPage
{
public:
    using EditorStatesPage::EditorStatesPage;

    ~SeqStatesPage() override
    {
        // An armed sequencer keeps a pointer to recorded, which is a member of this class and is
        // destroyed before the base lets go of the modulators. Disarming here keeps that pointer
        // from outliving its target.
        for (auto* mod : modulators)
            if (auto* seq = dynamic_cast<SeqMod*> (mod))
                seq->setRecording (nullptr);
    }

    MidiParam recorded { "Recorded", { 0.0f, 1.0f } };
};

std::unique_ptr<juce::Component> seqPage (int theme)
{
    auto page = std::make_unique<SeqStatesPage> ("Step-sequencer editor", theme, 1120, 600);
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setSampleRateAndBlockSize (editorPageRate, editorPageBlock);

    struct Shown
    {
        const char* caption;
        bool armed, gesturing, enabled, pointer;
    };
    const Shown shown[] {
        { "playing: an orange dot", false, false, true, false },
        { "recording armed: orange-red", true, false, true, false },
        { "armed and gesturing: red", true, true, true, false },
        { "disabled: the pattern only", false, false, false, false },
    };

    for (int i = 0; i < (int) std::size (shown); ++i)
    {
        auto& seq = page->make<SeqMod>();
        drawPattern (seq);
        // The four run for 30, 47, 64 and 81 blocks, so each dot stands elsewhere. Arming,
        // gesturing and disabling come after the run, so the blocks only play the pattern just
        // drawn.
        page->run (page->lastIndex(), 0.0f, 30 + 17 * i); // the dot somewhere along the bar
        if (shown[i].armed)
            seq.setRecording (&page->recorded);
        seq.setGesturing (shown[i].gesturing);
        seq.setEnabled (shown[i].enabled);
        showEditor<SeqModUI> (*page, seq, { 16 + i * 272, 80, 242, 111 }, shown[i].caption);
    }

    auto& hovered = page->make<SeqMod>();
    drawPattern (hovered);
    page->run (page->lastIndex(), 0.0f, 40);
    auto* withBars = showEditor<SeqModUI> (*page, hovered, { 16, 250, 400, 200 }, "400 x 200, the pointer over step 6: its bar brighter");
    // Sixteen steps over 400 pixels are 25 pixels each, so x = 6 * 25 + 5 = 155 lies inside the
    // step that starts at 150, number 6 counting from zero.
    withBars->getGraph().pointerShown = juce::Point<int> (6 * 400 / 16 + 5, 60);

    auto& narrow = page->make<SeqMod>();
    drawPattern (narrow);
    showEditor<SeqModUI> (*page, narrow, { 450, 250, 34, 111 }, "34 wide: only the graph");

    auto& eight = page->make<SeqMod>();
    // The step count is set before the pattern is drawn, so that the values are written into a
    // sequence of eight.
    eight.steps.setParamValue (8.0f);
    drawPattern (eight);
    page->run (page->lastIndex(), 0.0f, 60);
    auto* eightBars = showEditor<SeqModUI> (*page, eight, { 660, 250, 348, 174 }, "348 x 174, eight steps, the pointer over the first");
    eightBars->getGraph().pointerShown = juce::Point<int> (10, 40);

    return page;
}

/** A curve with four nodes that rises, dips and rises again, each segment bent a little. */
void shapeCurve (Curve& curve)
{
    // The lock is held from the first removal to the refresh, so code that takes the same lock
    // cannot meet the curve with some of its nodes missing.
    const juce::ScopedLock lock (curve.getLock());
    const float points[][2] { { 0.0f, 0.1f }, { 0.3f, 0.85f }, { 0.6f, 0.3f }, { 1.0f, 0.95f } };

    // Nodes are removed from the end until one is left. That one is overwritten through setNode,
    // and the other three are added in order of rising x. The curve must have at least one node on
    // entry.
    while (curve.getNumNodes() > 1)
        curve.removeNode (curve.getNumNodes() - 1);

    for (int i = 0; i < 4; ++i)
    {
        Curve::ControlNode node;
        node.x = points[i][0];
        node.y = points[i][1];
        node.curve_y = i % 2 == 0 ? 0.25f : 0.7f;
        if (i == 0)
            curve.setNode (0, node);
        else
            curve.addNode (node);
    }

    // Called once, over the whole range from 0 to 1, after the last node is in, so the curve is
    // worked out from all four.
    curve.refreshCurve (0.0f, 1.0f);
}

std::unique_ptr<juce::Component> curvePage (int theme)
{
    auto page = std::make_unique<EditorStatesPage> ("Curve editor and curve modulator", theme, 1120, 600);
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setSampleRateAndBlockSize (editorPageRate, editorPageBlock);

    auto& plain = page->make<CurveMod>();
    page->run (page->lastIndex(), 0.0f, 1);
    showEditor<CurveModUI> (*page, plain, { 16, 80, 242, 111 }, "242 x 111: a new curve");

    auto& focused = page->make<CurveMod>();
    shapeCurve (focused.getCurve());
    page->run (page->lastIndex(), 0.0f, 35); // 350 ms into the second's pass
    auto* focusedEditor = showEditor<CurveModUI> (*page, focused, { 288, 80, 400, 200 },
                                                  "400 x 200: the second node focused, the line at 0.35");
    auto& editor = focusedEditor->getCurveEditor();
    // The second node is at x 0.3, y 0.85. Screen y grows downwards, so it is found at 1 - 0.85 =
    // 0.15 of the height. The editor needs its size before this, so it is shown first.
    editor.tryFocus ({ 0.3f * (float) editor.getWidth(), 0.15f * (float) editor.getHeight() });

    auto& bent = page->make<CurveMod>();
    shapeCurve (bent.getCurve());
    bent.loopMode.setParamValue (0.0f);
    page->run (page->lastIndex(), 0.0f, 1);
    auto* bentEditor = showEditor<CurveModUI> (*page, bent, { 720, 80, 380, 200 },
                                               "the pointer over the third segment: its bend handle; one shot");
    auto& bentCurve = bentEditor->getCurveEditor();
    // The third segment runs from x 0.6 to 1.0, and 0.8 is its middle.
    bentCurve.pointerShown = juce::Point<int> ((int) (0.8f * (float) bentCurve.getWidth()), 20);

    auto& small = page->make<CurveMod>();
    shapeCurve (small.getCurve());
    showEditor<CurveModUI> (*page, small, { 16, 330, 100, 100 }, "100 x 100");

    // This editor works on the same curve as the small one before it, without a modulator editor
    // around it; the page keeps that curve alive through its modulator.
    page->show (std::make_unique<CurveEditor> (&small.getCurve()), { 150, 330, 300, 150 }, "the curve editor alone, 300 x 150");

    return page;
}

/** The MIDI page keeps a slot list of its own, as a processor would, for the editors to switch in. */
class MidiStatesPage : public EditorStatesPage
{
public:
    using EditorStatesPage::EditorStatesPage;

    ~MidiStatesPage() override
    {
        // The editors shown for the slots in list have to go before it does, and list, as a member
        // of this class, would otherwise be destroyed ahead of the base's owned.
        while (! owned.empty())
            owned.pop_back();
        list.clear();
    }

    MidiMod::ModList list;
};

std::unique_ptr<juce::Component> midiPage (int theme)
{
    auto page = std::make_unique<MidiStatesPage> ("MIDI modulator editor", theme, 1120, 520);

    // The order here sets the slot numbers used below: 0 is velocity and 2 is note.
    const MidiMod::MidiType sources[] { MidiMod::velocity, MidiMod::aftertouch, MidiMod::note, MidiMod::release };
    for (auto source : sources)
    {
        // These modulators live in the page's list instead of modulators, and have no record, so
        // run does not reach them. Each is given the list it sits in, which is how an editor can
        // switch to another slot.
        auto* mod = new MidiMod (source, &page->list);
        page->list.add (mod);
    }

    // The note slot's curve is shaped before any editor is made, so both the switched editor and
    // the last one on the page show the shaped curve.
    shapeCurve (dynamic_cast<MidiMod*> (page->list[2].get())->getCurve());

    auto* first = dynamic_cast<MidiMod*> (page->list[0].get());
    showEditor<MidiModUI> (*page, *first, { 16, 80, 242, 111 }, "242 x 111: velocity lit");

    auto* noteMod = dynamic_cast<MidiMod*> (page->list[2].get());
    auto* switched = showEditor<MidiModUI> (*page, *first, { 290, 80, 400, 200 }, "400 x 200: switched to the third slot, \"Note\"");
    switched->sourceClicked (2);

    // Made without a list, so this modulator has no other slots to switch to. It goes into the
    // page's modulators like those of the other editor pages.
    auto& alone = page->make<MidiMod>();
    alone.setMidiType (MidiMod::mpeY);
    showEditor<MidiModUI> (*page, alone, { 720, 80, 242, 111 }, "outside a processor: its own curve, \"MPE Y\"");

    showEditor<MidiModUI> (*page, *noteMod, { 16, 330, 348, 174 }, "348 x 174: a shaped curve, never evaluated");

    return page;
}
} // namespace

juce::StringArray modulationPageNames()
{
    // Each name here needs a matching line in makeModulationPage, spelled the same; a name missing
    // there gives no page.
    return { "mod-row", "mod-panel", "mod-mixer", "mod-blank-meta", "mod-lfo", "mod-adsr", "mod-envfoll",
             "mod-seq", "mod-curve", "mod-midi" };
}

std::unique_ptr<juce::Component> makeModulationPage (const juce::String& name, int theme)
{
    // Only the page asked for is built, since building one runs blocks and may wait for wave
    // tables. An unknown name gives nullptr.
    if (name == "mod-row") return rowPage (theme);
    if (name == "mod-panel") return panelPage (theme);
    if (name == "mod-mixer") return mixerPage (theme);
    if (name == "mod-blank-meta") return blankAndMetaPage (theme);
    if (name == "mod-lfo") return lfoPage (theme);
    if (name == "mod-adsr") return adsrPage (theme);
    if (name == "mod-envfoll") return envFollPage (theme);
    if (name == "mod-seq") return seqPage (theme);
    if (name == "mod-curve") return curvePage (theme);
    if (name == "mod-midi") return midiPage (theme);
    return nullptr;
}
} // namespace gallery
