#pragma once

// The lyric subsystem on a main window loaded from the real companion service, with the song
// search it hands links to. Browsers are fetching ones, or real panes on request.

#include "browser/browser.h"
#include "lyrics/lyriccontrols.h"
#include "lyrics/lyricnavigation.h"
#include "lyrics/lyricpage.h"
#include "lyrics/lyricsearch.h"
#include "search/harvester.h"
#include "search/searchdriver.h"
#include "songlist/songlist.h"
#include "support/fakes.h"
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
    RecordingLinkChecker links; // every link valid unless the test says otherwise
    Harvester harvester{f, songs, links};
    SearchDriver driver{f, songs, harvester};
    LyricPage page{f};
    LyricSearch lyrics{f, songs, page, clock};
    LyricControls controls{f, songs, lyrics};
    LyricNavigation navigation{f, songs, driver, controls, links, editor, clock};

    explicit LyricFixture(const QString& serviceBase, bool realPanes = false)
        : h(serviceBase, realPanes), f(*h.form)
    {
        QObject::connect(
            &f.wbLyric, &Browser::navigationRequested, &navigation,
            [this](const QString& address, bool* cancel) { *cancel = navigation.beforeNavigate(address); },
            Qt::DirectConnection);
        QObject::connect(&driver, &SearchDriver::lyricRefreshRequested,
                         [this] { controls.cmdRefreshLyric_MouseDown(1, 0, 0, 0); });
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
