/*
 * Compares the installed products with the service's version list and leads to each product's web
 * page. A timer drives it while the page is showing: it asks for the list and moves the waiting
 * dots, and once rows exist it refreshes them at intervals. A change message from the client
 * brings the list to setVersions, which copies it, provides a link and a button per row and calls
 * updateRows. The list, the row states, the links and the buttons share one index, and paint draws
 * the cells around those child components.
 */
#include "account/UpdatePanel.h"

#include "core/BrowserLauncher.h"
#include "core/FolderLayout.h"
#include "core/MySharedData.h"
#include "core/ServiceConfig.h"
#include "services/NameHelpers.h"
#include "ui/Contrast.h"

namespace
{
const juce::String productKeyCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");

// Spaces and punctuation drop out, so "My Synth 2" becomes "MySynth2". The key serves both as a
// child name in the user data and as the end of a page address; names differing only in dropped
// characters share one key.
juce::String productKey (const juce::String& name)
{
    return name.retainCharacters (productKeyCharacters);
}

/** A version as the list or the user data give it: a number, or text read as one (0 otherwise). */
float versionOf (const juce::var& value)
{
    // Text is read up to where its number ends, so "1.2b" gives 1.2.
    if (value.isObject() || value.isArray() || value.isVoid())
        return 0.0f;

    return value.toString().getFloatValue();
}

/** Versions compare as they are shown, to two decimals: a stored 0.2 is the listed "0.2". */
int shownHundredths (float version)
{
    // Rounding is needed because 1.15 as a float lies slightly below 1.15, and cutting would give
    // 114 instead of 115. Versions count as decimals: 1.10 is 110 and 1.9 is 190, so 1.9 is the
    // newer one.
    return juce::roundToInt ((double) version * 100.0);
}
} // namespace

//==============================================================================
void UpdatePanel::ProductLink::clicked()
{
    // The framework's own click would launch the browser itself; the program's launcher decides.
    if (address.isNotEmpty())
        BrowserLauncher::open (juce::URL (address));
}

//==============================================================================
UpdatePanel::UpdatePanel (juce::ValueTree data, Clock clockToUse)
    : userData (std::move (data)), clock (std::move (clockToUse)), api (std::make_unique<API_Adaptor>())
{
    clearOldInstallers (updateDir(), now());
    api->addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
    // No request is made here; the first one waits until timerCallback finds the page showing.
    startTimer (66);
}

UpdatePanel::~UpdatePanel()
{
    // Both callbacks use api, so the timer and the listener are stopped before it is freed.
    stopTimer();
    api->removeChangeListener (this);
    api.reset();
}

void UpdatePanel::clearOldInstallers (const juce::File& folder, juce::Time current)
{
    if (! folder.isDirectory())
        return;

    // Files are collected first and deleted afterwards, so the folder does not change while it is
    // being walked.
    juce::Array<juce::File> old;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.pkg;*.exe", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();

        // Only real files inside the folder: a link may point anywhere.
        if (file.isSymbolicLink() || ! file.isAChildOf (folder))
            continue;

        // A file 73 hours old goes, one of exactly 72 stays. A creation time in the future gives a
        // negative age and also stays.
        if ((current - file.getCreationTime()).inDays() > 3.0)
            old.add (file);
    }

    for (const auto& file : old)
        file.deleteFile();
}

juce::File UpdatePanel::getUpdateFileForURL (const juce::URL& address)
{
    // Escapes are decoded before the last part of the path is taken, so an escaped separator is
    // already a real one at the cut.
    const auto path = juce::URL::removeEscapeChars (cleanFilePath (address.getSubPath (false)));
    const auto name = cleanFilePath (juce::File::getSeparatorString() + path).fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);

    // These names stand for no file. The empty File returned does not exist, so updateRows treats
    // it as no installer at hand.
    if (name.isEmpty() || name == "." || name == "..")
        return {};

    return childFileWithin (updateDir(), name);
}

juce::URL UpdatePanel::productPage (const juce::String& productName)
{
    // A name without usable characters gives an empty address, and a link or button with that
    // opens nothing.
    const auto key = productKey (productName);
    return key.isEmpty() ? juce::URL() : juce::URL (ServiceConfig::productsPage().toString (false) + key);
}

bool UpdatePanel::isInstalled (const juce::String& productName) const
{
    const auto key = productKey (productName);

    if (key.isEmpty())
        return false;

    // The running product is installed whatever the user data hold (signed out they hold nothing).
    if (key == productKey (MySharedData::getCurrentProductName()))
        return true;

    return userData.getChildWithName (key).isValid();
}

float UpdatePanel::getInstalledVersion (const juce::String& productName) const
{
    // A product that is not installed has version 0, which the table shows as 0.00.
    if (! isInstalled (productName))
        return 0.0f;

    const auto key = productKey (productName);

    // The running product reports its own version, even if the user data hold another.
    if (key == productKey (MySharedData::getCurrentProductName()))
        return MySharedData::getCurrentProductVersion();

    return versionOf (userData.getChildWithName (key)["version"]);
}

int UpdatePanel::waitingDots (juce::int64 milliseconds) noexcept
{
    // The second modulo keeps the value within 0 to 999 for negative times too: -250 becomes 750,
    // which gives four dots. The result is always 1 to 4, one step per quarter second.
    const auto within = (int) (((milliseconds % 1000) + 1000) % 1000);
    return 1 + within / 250;
}

juce::String UpdatePanel::waitingText() const
{
    // Offline no list will come: the page says why it is empty rather than wait for ever.
    if (! api->isOnline())
        return API_Adaptor::offlineNotice;

    // A request that failed ends the waiting: the page says so, and asks again quietly.
    if (lastAskFailed)
        return failedText;

    const auto dots = juce::String::repeatedString (".", waitingDots (now().toMilliseconds()));
    return dots + " Checking Online " + dots;
}

void UpdatePanel::askForList()
{
    // Both fields are set before the request: changeListenerCallback takes an empty answer as a
    // failure only after asking, and the retry interval counts from here.
    askedOnce = true;
    lastAskedMs = now().toMilliseconds();
    api->getAllCurrentVersions();
}

void UpdatePanel::timerCallback()
{
    // Hidden, the page neither asks nor repaints.
    if (! isShowing())
        return;

    const auto ms = now().toMilliseconds();

    if (isWaiting())
    {
        // A request still running or queued holds back the next one, so retries do not pile up on
        // a slow service.
        const bool idle = ! api->isThreadRunning() && api->getNumQueuedRequests() == 0;

        if (idle && api->isOnline() && (! askedOnce || ms - lastAskedMs >= retryIntervalMs))
            askForList();

        // The timer ticks about 15 times a second, but the page is repainted only when the number
        // of dots changes.
        if (const auto dots = waitingDots (ms); dots != shownDots && api->isOnline() && ! lastAskFailed)
        {
            shownDots = dots;
            repaint();
        }

        return;
    }

    // Refreshing at intervals picks up changes in the user data and installers that have appeared
    // or gone since.
    if (ms - lastRowsMs >= rowRefreshMs)
        updateRows();
}

void UpdatePanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != api.get())
        return;

    // Only a list with entries counts. While the page waits, anything else marks the request as
    // failed; once rows are shown, they stay as they are.
    if (const auto list = api->getLastTree(); list.isValid() && list.getNumChildren() > 0)
    {
        lastAskFailed = false;
        setVersions (list);
    }
    else if (isWaiting() && askedOnce && ! lastAskFailed)
    {
        // Stays set through later retries until a list arrives, so the notice does not flicker
        // back to the dots.
        lastAskFailed = true;
        repaint();
    }
}

void UpdatePanel::setVersions (juce::ValueTree list)
{
    // The entries are copied and limited to maxRows, so the rows do not depend on the client's
    // tree.
    versions = juce::ValueTree (list.getType());

    for (int i = 0; i < juce::jmin (maxRows, list.getNumChildren()); ++i)
        versions.appendChild (list.getChild (i).createCopy(), nullptr);

    const int n = versions.getNumChildren();

    // Links and buttons are added in pairs and kept. After a list of three, one of five adds two
    // pairs, and one of two hides the third.
    while (buttons.size() < n)
    {
        auto* link = links.add (new ProductLink());
        link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        link->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (link);

        auto* button = buttons.add (new juce::TextButton ("Download", "Download"));
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::orange);
        button->setToggleState (true, juce::dontSendNotification);
        button->setConnectedEdges (juce::Button::ConnectedOnLeft);
        button->addListener (this);
        addAndMakeVisible (button);
    }

    for (int i = 0; i < buttons.size(); ++i)
    {
        links[i]->setVisible (i < n);
        buttons[i]->setVisible (i < n);
    }

    if (n > 0)
    {
        // The page grows to hold every row; it never shrinks.
        const int h = 34 + 22 * n + 45;

        // Ten rows need 34 + 220 + 45 = 299 pixels.
        if (h > getHeight())
            setSize (getWidth(), h);
    }

    updateRows();
    // Called directly because setSize lays out only when the size changes, and new links and
    // buttons need their bounds in either case.
    resized();
}

void UpdatePanel::updateRows()
{
    lastRowsMs = now().toMilliseconds();
    // Rows are rebuilt in list order, which keeps their index equal to that of the links and
    // buttons.
    rows.clearQuick();

    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto product = versions.getChild (i);
        RowState row;
        row.product = product["product"].toString();
        row.installed = getInstalledVersion (row.product);
        row.available = versionOf (product["version"]);
        rows.add (row);

        auto& link = *links[i];
        link.setButtonText (row.product);
        link.setAddress (productPage (row.product).toString (true));
        // The link draws its own text on a cell that paint has filled, so it takes the same
        // readable colour as the other cells.
        link.setColour (juce::HyperlinkButton::textColourId, cellTextColour (i));

        auto& button = *buttons[i];
        const auto installer = getUpdateFileForURL (juce::URL (product["download"].toString()));
        const bool installed = isInstalled (row.product);
        // Compared in hundredths, so a stored 0.2 and a listed "0.20" are both 20 and count as
        // equal.
        const int have = shownHundredths (row.installed), offered = shownHundredths (row.available);

        if (installed && offered > have)
        {
            button.setButtonText ("Get Update");
            button.setEnabled (true);
            for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
                button.setColour (id, juce::Colours::green);
            button.setColour (StyleSheet::edgeColorId, juce::Colours::yellowgreen);
            button.setToggleState (true, juce::dontSendNotification);
        }
        else if (installed && offered == have)
        {
            button.setButtonText ("Up To Date");
            // Nothing newer is on offer, so the button serves as a label only.
            button.setEnabled (false);
            for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
                button.setColour (id, juce::Colours::lightgrey);
            button.setColour (StyleSheet::edgeColorId, juce::Colours::lightgrey);

            // The installer of a version already here is of no more use.
            if (installer.existsAsFile())
                installer.deleteFile();
        }
        else if (installed)
        {
            // A newer version than the list knows: the button stays as it was.
        }
        else
        {
            // The theme draws every caption readable on its button; an installer at hand changes the words.
            button.setButtonText (installer.existsAsFile() ? "Install" : "Download");
            button.setEnabled (true);
        }

        button.setTooltip (button.getButtonText());
    }

    repaint();
}

// Each row turns the hue by a further 0.02 of the circle, so row 10 is 0.2 away from row 0.
juce::Colour UpdatePanel::rowColour (int row) const
{
    // The page's panel colour: cells in the page's own background colour would not show.
    return findColour (StyleSheet::panelColorId).withAlpha (0.9f).withRotatedHue ((float) row * 0.02f);
}

juce::Colour UpdatePanel::cellTextColour (int row) const
{
    // The cell colour is slightly transparent, so the text is matched to what is seen: the cell
    // laid over the page's background.
    const auto background = findColour (StyleSheet::backgroundColorId);
    return Contrast::readableOn (findColour (StyleSheet::textColorId), { background.overlaidWith (rowColour (row)) });
}

void UpdatePanel::resized()
{
    // Four equal columns between margins of 20. At width 440 each is 100 wide: links start at 20,
    // buttons at 320, and paint fills the two columns between them.
    const float c = (float) (getWidth() - 40) * 0.25f;

    for (int i = 0; i < buttons.size(); ++i)
    {
        const int y = 34 + 22 * i;
        links[i]->setBounds (20, y, (int) (c - 2.0f), 20);
        buttons[i]->setBounds ((int) (3.0f * c + 20.0f), y, (int) (c - 2.0f), 20);
    }
}

void UpdatePanel::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const auto text = findColour (StyleSheet::textColorId);

    if (isWaiting())
    {
        g.setColour (text);
        g.setFont (themeFont (15.0f));
        // Near the top, where the window shows it without scrolling, whatever the page's height.
        g.drawText (waitingText(), 0, 0, w, juce::jmin (h, 200), juce::Justification::centred, true);
        return;
    }

    // Column width, first row at 34 and row step of 22 must agree with resized, or the cells slip
    // away from their links and buttons.
    const float c = (float) (w - 40) * 0.25f;
    g.setColour (text);
    g.setFont (themeFont (12.0f).italicised());
    const char* headings[] = { "Software", "Installed", "Available" };

    for (int k = 0; k < 3; ++k)
        g.drawText (headings[k], (int) (20.0f + (float) k * c), 10, (int) c, 20, juce::Justification::centred, true);

    g.setFont (themeFont (15.0f));

    for (int i = 0; i < rows.size(); ++i)
    {
        const int y = 34 + 22 * i;
        const int cell = (int) (c - 2.0f);

        g.setColour (rowColour (i));
        // The first cell gets no text here, because the link above it shows the product's name.
        g.fillRect (20, y, cell, 20);
        g.fillRect ((int) (20.0f + c), y, cell, 20);
        g.fillRect ((int) (20.0f + 2.0f * c), y, cell, 20);

        g.setColour (cellTextColour (i));
        // Two decimals, the same precision updateRows compares with, so equal numbers on screen go
        // with "Up To Date".
        g.drawText (juce::String (rows.getReference (i).installed, 2), (int) (20.0f + c), y, cell, 20, juce::Justification::centred, true);
        g.drawText (juce::String (rows.getReference (i).available, 2), (int) (20.0f + 2.0f * c), y, cell, 20, juce::Justification::centred, true);
    }
}

void UpdatePanel::buttonClicked (juce::Button* button)
{
    // A button of another kind becomes null in the cast and is not found, giving -1.
    const int index = buttons.indexOf (dynamic_cast<juce::TextButton*> (button));

    if (index < 0 || links[index] == nullptr)
        return;

    // Whatever its caption, the button opens the product page of its row.
    if (const auto& page = links[index]->getAddress(); page.isNotEmpty())
        BrowserLauncher::open (juce::URL (page));

    // The page hides even when the row had no address; from then on timerCallback does nothing
    // until it is shown again.
    setVisible (false);
}
