#pragma once

// The lyric subsystem on a main window loaded from the real companion service, with the song
// search it hands links to. Browsers are fetching ones, or real panes on request.

#include "lyrics/lyriccontrols.h"
#include "lyrics/lyricnavigation.h"
#include "lyrics/lyricpage.h"
#include "lyrics/lyricsearch.h"
#include "search/harvester.h"
#include "search/searchdriver.h"
#include "browser/browser.h"
#include "songlist/songlist.h"
#include "support/formharness.h"

#include <QUrl>

namespace tnk::test {

struct LyricFixture
{
    FormHarness h;
    MainForm& f;
    FakeClock clock;
    RecordingTextEditor editor;
    SongList songs{f};
    Harvester harvester{f, songs};
    SearchDriver driver{f, songs, harvester};
    LyricPage page{f};
    LyricSearch lyrics{f, songs, page, clock};
    LyricControls controls{f, songs, lyrics};
    LyricNavigation navigation{f, songs, driver, controls, editor, clock};
    QStringList checkedLinks;
    int linkVerdict = 1;

    explicit LyricFixture(const QString& serviceBase, bool realPanes = false)
        : h(serviceBase, realPanes), f(*h.form)
    {
        SearchDriver::Hooks hooks;
        hooks.refreshLyric = [this] {
            controls.cmdRefreshLyric_MouseDown(1, 0, 0, 0);
        };
        driver.setHooks(std::move(hooks));
        navigation.setLinkChecker([this](const QString& url) {
            checkedLinks << url;
            return linkVerdict;
        });
    }

    // The address a browser last loaded, with every escape decoded.
    static QString loaded(const Browser& browser)
    {
        return QUrl::fromPercentEncoding(QUrl(browser.LocationURL()).toEncoded());
    }

    // The markup of the written lyric page (a fetching pane's document).
    QString lyricPage() const
    {
        const Browser& pane = f.wbLyric;
        return pane.elementCount() > 0 ? pane.innerHTML(0) : QString();
    }
};

} // namespace tnk::test
