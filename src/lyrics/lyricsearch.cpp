/*
 * getLyric normalises the keyword, loads the engine's lyric search into the song pane and waits
 * for it. It then walks the result page's elements. The part between the configured markers goes
 * into the lyric pane under LyricPage's head, as a timed lyric with its sync script or as a plain
 * one, and its plain text is kept in state.strLyricText for saveLyric. lyricPageTexts gathers the
 * settings that the page, the footer and the lyric file name. pageHadContent decides whether the
 * selected song is played afterwards.
 */
#include "lyricsearch.h"

#include "browser/browser.h"
#include "browser/browserwait.h"
#include "lyrickeyword.h"
#include "lyricpage.h"
#include "platform/clock.h"
#include "shell/mainform.h"
#include "shell/textutil.h"
#include "songlist/songlist.h"

#include <QComboBox>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// The engine's words for a search that found nothing.
const QString NoResultPhrase = u"建议您检查输入文字有无错误"_s;

// Whether the loaded result page had any content: a body with something in it. A load that
// failed leaves an empty document.
bool pageHadContent(const Browser& page)
{
    // The first body element decides. Without one, element 0 decides, and a page with no elements
    // has no content.
    const int count = page.elementCount();
    for (int i = 0; i < count; ++i) {
        if (page.tagName(i).compare(u"body"_s, Qt::CaseInsensitive) == 0)
            return !page.innerHTML(i).trimmed().isEmpty();
    }
    return count > 0 && !page.innerHTML(0).trimmed().isEmpty();
}

} // namespace

LyricPageTexts lyricPageTexts(const MainForm& form)
{
    LyricPageTexts texts;
    texts.serviceBase = form.settings.serviceBase;
    texts.homePageUrl = form.settings.homePageUrl;
    // The announcement address is the home page with "index.htm" appended, so the home page
    // address needs its trailing separator.
    texts.announcementUrl = form.settings.homePageUrl + u"index.htm"_s;
    texts.siteDomain = form.settings.makerDomain;
    texts.rightsNotice = u"Copyright © Corvane. All rights reserved."_s;
    return texts;
}

LyricSearch::LyricSearch(MainForm& form, SongList& songs, LyricPage& page, const Clock& clock)
    : m_form(form), m_songs(songs), m_page(page), m_clock(clock)
{}

void LyricSearch::getLyric(const QString& sn, int pgNum, int replayOrNot)
{
    Q_UNUSED(pgNum);
    MainForm& f = m_form;
    MainState& state = f.state;
    const LyricPageTexts texts = lyricPageTexts(f);

    f.net.chkNet();
    const LyricKeyword keyword = normaliseLyricKeyword(sn);
    // The box shows the normalised and possibly exchanged keyword, which the not-found notice and
    // the play title read back later.
    f.txtLyricKey->setCurrentText(keyword.text);

    Browser& page = f.wbSong;
    // The keyword is placed between the two configured parts of the search address.
    page.Navigate(state.config.strsearchlyric1 + keyword.text + state.config.strsearchlyric2);
    waitForReady(page);
    // The head is written only after the result page has loaded, so the pane's refresh comes after
    // the wait.
    m_page.CssJS();

    Browser& pane = f.wbLyric;
    // hits is never reset: once any element holds either word of an exchanged keyword, every later
    // element counts.
    int hits = 0;
    QString plainText;
    const int count = page.elementCount();
    for (int i = 0; i < count; ++i) {
        // Each element's content, lower-cased, without the blanks at its ends.
        const auto contains = [&page, i](const QString& text) {
            return page.lowerInnerHTMLContains(i, text);
        };
        if (keyword.swapped) {
            if (contains(keyword.firstWord))
                ++hits;
            if (contains(keyword.secondWord))
                ++hits;
        }
        // The loop ends at the first element holding the engine's no-result words; the footer
        // below is still written.
        if (contains(NoResultPhrase)) {
            pane.writeln(notFoundNotice(f.txtLyricKey->currentText(), texts.serviceBase));
            break;
        }
        // The configuration's markers hold "[" and "]" for the angle brackets; they keep the
        // page form from the first search on.
        state.config.strbeginflag = markerFromConfiguration(state.config.strbeginflag);
        state.config.strendflag = markerFromConfiguration(state.config.strendflag);
        const bool counts = !keyword.swapped || hits > 0;
        // A skipped element also skips the strLyricText assignment at the end of the loop.
        if (!counts)
            continue;
        // Only the root element's content holds the body's start tag.
        if (contains(state.config.strbeginflag) && contains(u"<body"_s)) {
            // The content is lower-cased before it is cut, as it is for the contains checks, so
            // markers with capitals never match.
            const QString content = trimBlanks(page.lowerInnerHTML(i));
            // One stamp, from the clock's current time, goes into all three forms of the part.
            const QString stamp = lyricStamp(m_clock.now().time());
            const QString part = cutLyricPart(content, state.config.strbeginflag, state.config.strendflag);
            pane.writeln(printFrameTable(texts.serviceBase));
            const QString timed = paneTimedLyricPart(part, texts.serviceBase, texts.homePageUrl, stamp);
            // An empty timed form means the part has no time tags, so the plain table is written.
            // Otherwise the script follows the timed table, and LyricSync is told so that it
            // follows the player.
            if (timed.isEmpty()) {
                pane.writeln(lyricTable(paneLyricPart(part, texts.serviceBase, texts.homePageUrl, stamp)));
            } else {
                pane.writeln(lyricTable(timed));
                pane.writeln(lyricSyncScript());
                m_page.sync().timedLyricWritten();
            }
            // The kept text is always converted from the part itself, whichever form the pane
            // shows; plainText outlives each pass, so the last cut lyric stays.
            plainText = lyricPlainText(convertLyricPart(part, texts.serviceBase, texts.homePageUrl, stamp));
        }
        state.strLyricText = plainText;
    }

    for (const QString& line : lyricFooter(texts))
        pane.writeln(line);

    // Replay needs argument 1, a usable list and a result page with content. value() gives an
    // empty address for a selection outside arrSongUrl.
    if (replayOrNot == 1 && m_songs.list1OK() && pageHadContent(page)) {
        const QString url = state.arrSongUrl.value(m_songs.selected());
        f.wbPlay.Navigate(f.addresses.play(state.myID, f.wbPlay.Width(), url, f.txtLyricKey->currentText()));
    }
}

} // namespace tnk
