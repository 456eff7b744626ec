/*
 * Lays out the account window as a column of tabs beside a viewport that shows one page at a time.
 * A click on the column stores the new index and broadcasts a change; the window listens, and its
 * layout code is where the visible page is swapped. The profile page broadcasts to the same
 * callback, so a change there lays the window out again as well. Tabs and pages are matched by
 * index alone, so their order must agree.
 */
#include "account/AccountUI.h"

#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserProfileLayout.h"
#include "core/InternalPlugin.h"
#include "core/ServiceConfig.h"
#include "ui/Contrast.h"

namespace
{
// Indexed by tab number in paint(), so there must be a name for each of the numTabs tabs, in the
// order the constructor adds the pages.
const char* const accountTabNames[] = { "MY ACCOUNT", "NEWS", "GET UPDATES" };
} // namespace

int AccountUI::SectionSelector::tabAt (int y) const
{
    // Whole pixels per tab. With three tabs a height of 100 gives rows of 33, and y = 99 would be
    // row 3, which is limited to 2. A column lower than numTabs pixels gives 0, caught before the
    // division.
    const int row = getHeight() / numTabs;
    return row <= 0 ? 0 : juce::jlimit (0, numTabs - 1, y / row);
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    select (tabAt (e.getPosition().getY()));
}

void AccountUI::SectionSelector::select (int index)
{
    selectedIndex = juce::jlimit (0, numTabs - 1, index);
    repaint();
    // JUCE delivers this later on the message thread, so the page has not changed yet when
    // select() returns.
    sendChangeMessage();
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const int row = getHeight() / numTabs;
    g.setFont (themeFont (17.0f));

    for (int k = 0; k < numTabs; ++k)
    {
        const int y = k * row;

        // The column lies on the window's face; the chosen tab's name on its band over that face.
        const auto face = findColour (StyleSheet::backgroundColorId, true).withAlpha (1.0f);

        if (k == selectedIndex)
        {
            const auto band = findColour (StyleSheet::edgeColorId, true).withMultipliedAlpha (0.5f);
            g.setColour (band);
            g.fillRect (juce::Rectangle<float> (4.0f, (float) y, juce::jmax (0.0f, w - 4.0f), (float) row));
            const auto accent = findColour (StyleSheet::accentColorId, true);
            g.setColour (accent);
            g.drawLine (4.0f, (float) y, 4.0f, (float) (y + row), 10.0f);
            // The band is translucent, so the text is judged against the colour that results from
            // laying it over the face.
            g.setColour (Contrast::textOn (accent, { face.overlaidWith (band) }));
        }
        else
        {
            // Translucent text blended in 8 bits shows a little weaker than its colour: it keeps a margin.
            g.setColour (Contrast::textOn (findColour (StyleSheet::textColorId, true), { face }, Contrast::forText * Contrast::movedMargin));
        }

        g.drawText (accountTabNames[k], 24, y, juce::jmax (0, getWidth() - 24), row, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
AccountUI::AccountUI (InternalPlugin* shown) : processor (shown)
{
    offline = ServiceConfig::serviceAddress().isEmpty();

    addAndMakeVisible (selector);

    auto* profile = new UserProfileLayout();
    profile->addChangeListener (this);
    pages.add (profile);
    pages.add (new NewsList());
    pages.add (new UpdatePanel (API_Adaptor::getUserData()));

    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    selector.addChangeListener (this);

    setSize (defaultWidth, defaultHeight);
    resized();
}

AccountUI::~AccountUI()
{
    // Both registrations are undone before the pages are destroyed.
    selector.removeChangeListener (this);

    if (auto* profile = dynamic_cast<UserProfileLayout*> (pages[0]))
        profile->removeChangeListener (this);

    // The viewport lets go of its page first, since the pages are about to be deleted and it must
    // not keep a pointer to one.
    viewport.setViewedComponent (nullptr, false);
    pages.clear();
}

InternalPlugin* AccountUI::getProcessor() const noexcept
{
    return processor.get();
}

void AccountUI::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}

void AccountUI::resized()
{
    const int w = getWidth(), h = getHeight();
    selector.setBounds (20, 50, 200, juce::jmax (0, h - 70));
    viewport.setBounds (250, 40, juce::jmax (0, w - 260), juce::jmax (0, h - 50));

    const int vw = viewport.getWidth(), vh = viewport.getHeight();

    for (int i = 0; i < pages.size(); ++i)
    {
        auto* page = pages[i];

        if (i != selector.getSelectedIndex())
        {
            page->setVisible (false);
            continue;
        }

        // The false leaves ownership with pages; otherwise the viewport would delete this page
        // when another tab is shown.
        if (viewport.getViewedComponent() != page)
            viewport.setViewedComponent (page, false);

        int pw = page->getWidth(), ph = page->getHeight();

        // A page that has not sized itself fills the viewport.
        if (pw == 0 || ph == 0)
            pw = vw, ph = vh;

        // Only vertical scrolling exists: a page wider than the area takes its width.
        pw = juce::jmin (pw, vw);

        // A page smaller than the viewport is centred, one that is taller starts at the top and
        // scrolls. In a 400 by 500 area, a page of 300 by 900 lands at x = 50, y = 0.
        page->setBounds (pw < vw ? (vw - pw) / 2 : 0, ph < vh ? (vh - ph) / 2 : 0, pw, ph);
        page->setVisible (true);
    }
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Called directly, because the window's own size has not changed and JUCE would not call it.
    resized();
    repaint();
    selector.repaint();
}
