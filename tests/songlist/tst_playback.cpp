// Playing: a double-click on a search's row in the wired client plays the song in the real player
// pane; the playing-song record, the red list's stop clearing, the lyric search's turn, the
// compact pane, the typed-address box and the "play at once" switch.
#include "app/client.h"
#include "browser/browserwait.h"
#include "panes/pagebrowser.h"
#include "playharness.h"
#include "search/searchdriver.h"
#include "support/panescript.h"
#include "support/testservice.h"
#include "support/webenginetestmain.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

const QString PlayTip = u"双击/回车播放。右击功能菜单。F1查看快捷键。"_s;

// The pane's audio plays: its time passes 0.2 s and then goes on.
void expectPlaying(PageBrowser& pane)
{
    QTRY_VERIFY_WITH_TIMEOUT(playingAudioTime(pane) > 0.2, 20000);
    const double first = playingAudioTime(pane);
    QTRY_VERIFY_WITH_TIMEOUT(playingAudioTime(pane) > first + 0.3, 10000);
}

// 1 when the player page shows its line and download link for `ext` instead of a player.
double showsCannotPlay(PageBrowser& pane, const QString& ext)
{
    return paneNumber(
        pane, u"(function(){var a=document.getElementById('player');"
              "return (!a || a.hidden) && document.body.innerText.indexOf('网页播放器不能播放"_s +
                  ext +
                  u"格式的歌曲')>=0 && document.querySelectorAll('a.download').length==1 ? 1 : 0;})()"_s);
}

// The row whose address, decoded, ends with `tail`; -1 when none does.
int rowWhoseUrlEndsWith(const SongList& songs, const QString& tail)
{
    for (int row = 0; row < songs.count(); ++row) {
        if (QUrl::fromPercentEncoding(songs.url(row).toUtf8()).endsWith(tail))
            return row;
    }
    return -1;
}

// A double-click as the mouse gives it: press, release, double-click, release.
void doubleClickAt(QWidget* widget, QPoint at)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

void doubleClickRow(MainForm& f, int row)
{
    QListWidgetItem* item = f.List1->item(row);
    f.List1->scrollToItem(item);
    doubleClickAt(f.List1->viewport(), f.List1->visualItemRect(item).center());
}

bool sameAddress(const QString& a, const QString& b)
{
    return QUrl::fromPercentEncoding(a.toUtf8()) == QUrl::fromPercentEncoding(b.toUtf8());
}

} // namespace

class TestPlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void doubleClickOnASearchRowPlaysIt();
    void convertedOrRefused();
    void playingRecordsTheSong_data();
    void playingRecordsTheSong();
    void nothingSelectedChangesOnlyTheTooltip();
    void compactPane_data();
    void compactPane();
    void typedAddress();
    void playAtOnceSwitch();

private:
    TestService m_service;
};

void TestPlayback::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestPlayback::doubleClickOnASearchRowPlaysIt()
{
    FormHarness h(m_service.serviceBase(), true);
    MainForm& f = *h.form;
    QVERIFY(f.load());
    QTemporaryDir data;
    RecordingTextEditor editor;
    FakeClock clock;
    Client client(f, ClientServices{editor, clock, data.path()});
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTRY_COMPARE_WITH_TIMEOUT(f.wbPlay.ReadyState(), 4, 20000);

    f.txtSN->setCurrentText(u"林夏"_s);
    client.search.cmdGO_MouseDown(1);
    const int row = rowWhoseUrlEndsWith(client.songs, u"雨后的街.mp3"_s);
    QVERIFY2(row >= 0, "the search found the demo song");
    QCOMPARE(client.songs.colour(), int(SongList::Red));
    const QString url = client.songs.url(row);

    doubleClickRow(f, row);
    QCOMPARE(client.songs.selected(), row);
    const QString name = f.txtLyricKey->currentText();
    QVERIFY2(name.contains(u"雨后的街"_s), qPrintable(name));
    QCOMPARE(f.lblPlaying->text(), url);
    QCOMPARE(f.state.nowPlayingTitle, name);
    QCOMPARE(f.state.lastPlayedTitle, name);
    QCOMPARE(f.state.nowPlayingKey, url + u",255"_s);
    QCOMPARE(f.List1->toolTip(), PlayTip);

    // The player page got the song's address and name, and the pane plays it.
    auto& pane = static_cast<PageBrowser&>(f.wbPlay);
    QTRY_COMPARE_WITH_TIMEOUT(pane.ReadyState(), 4, 20000);
    QVERIFY(pane.LocationURL().contains(u"play.asp?softVersion=1.067β&act=play&cid="_s + f.state.myID +
                                        u"&wbPlayWidth=284&url=http://127.0.0.1:"_s));
    const auto plays = m_service.query(
        u"SELECT url, name FROM plays WHERE cid = ? ORDER BY id DESC LIMIT 1"_s, {f.state.myID});
    QCOMPARE(plays.size(), 1);
    QVERIFY2(sameAddress(plays[0][0].toString(), url), qPrintable(plays[0][0].toString()));
    QCOMPARE(plays[0][1].toString(), name);
    expectPlaying(pane);

    // The caption marquee starts: the timer turns to 200 ms and the caption scrolls the title.
    QTRY_COMPARE_WITH_TIMEOUT(f.Timer1.interval(), 200, 5000);
    const QString caption = f.windowTitle();
    QVERIFY2(u"←＼↑／→↓"_s.contains(caption.at(0)) && caption.at(1) == u' ', qPrintable(caption));
    QVERIFY2(!caption.mid(2).isEmpty() && QString(name + u" Tunoka1.067β"_s).endsWith(caption.mid(2)),
             qPrintable(caption));

    // A format the pane cannot play is played converted by the media host.
    const int wma = rowWhoseUrlEndsWith(client.songs, u".wma"_s);
    QVERIFY(wma >= 0);
    doubleClickRow(f, wma);
    QTRY_VERIFY_WITH_TIMEOUT(pane.ReadyState() == 4 && pane.LocationURL().contains(u".wma"_s), 20000);
    expectPlaying(pane);
    QCOMPARE(
        paneNumber(pane, u"document.getElementById('player').currentSrc.endsWith('.wma?as=opus') ? 1 : 0"_s),
        1.0);

    // With "play at once" on, a search plays its first row by itself.
    f.chkPlayAtOnce->setChecked(true);
    f.txtSN->setCurrentText(u"Mira Hale"_s);
    client.search.cmdGO_MouseDown(1);
    QVERIFY(client.songs.count() > 0);
    QCOMPARE(f.lblPlaying->text(), client.songs.url(0));
    QCOMPARE(f.state.nowPlayingTitle, f.txtLyricKey->currentText());
}

void TestPlayback::convertedOrRefused()
{
    // A library of the test's own: an ASF song and a file FFmpeg cannot decode.
    QTemporaryDir library;
    QVERIFY(QFile::copy(qEnvironmentVariable("TUNOKA_SOURCE_DIR") +
                            u"/data/demo-library/Juniper Lane/Juniper Lane - Slow Train Home.asf"_s,
                        library.filePath(u"old.asf"_s)));
    QFile bad(library.filePath(u"bad.wma"_s));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(u"这不是一首歌。"_s.toUtf8().repeated(2000));
    bad.close();
    TestService service;
    QVERIFY2(service.start({u"--library"_s, library.path()}), qPrintable(service.errorString()));

    PlayHarness h(service.serviceBase(), true);
    MainForm& f = *h.form;
    f.chkLockLyric->setChecked(false);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QString media = service.rootUrl() + u"media/"_s;
    const QString elsewhere = u"http://127.0.0.2:%1/media/old.asf"_s.arg(service.port());
    h.setRows({{u"1[54k,asf,未验].old"_s, media + u"old.asf"_s},
               {u"2[40k,wma,未验].bad"_s, media + u"bad.wma"_s},
               {u"3[54k,asf,未验].old"_s, elsewhere}},
              SongList::Red);
    auto& pane = static_cast<PageBrowser&>(f.wbPlay);
    auto play = [&](int row) {
        h.songs->select(row);
        h.playback->PlaySelectedRow();
        const QString url = h.songs->url(row);
        return QTest::qWaitFor([&] { return pane.ReadyState() == 4 && pane.LocationURL().contains(url); },
                               20000);
    };

    // The library's ASF song plays, converted.
    QVERIFY(play(0));
    expectPlaying(pane);
    QCOMPARE(
        paneNumber(pane, u"document.getElementById('player').currentSrc.endsWith('old.asf?as=opus') ? 1 : 0"_s),
        1.0);

    // A file that cannot be decoded, once its conversion ends empty, gets the line and the link.
    QVERIFY(play(1));
    QTRY_COMPARE_WITH_TIMEOUT(showsCannotPlay(pane, u".wma"_s), 1.0, 20000);

    // A song on another host is never converted: the line and the link at once, no player.
    QVERIFY(play(2));
    QCOMPARE(paneNumber(pane, u"document.querySelectorAll('audio').length"_s), 0.0);
    QCOMPARE(showsCannotPlay(pane, u".asf"_s), 1.0);
    QCOMPARE(paneNumber(pane, u"document.querySelector('a.download').href == '"_s + elsewhere + u"' ? 1 : 0"_s),
             1.0);
}

void TestPlayback::playingRecordsTheSong_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<bool>("lyricSearch");
    QTest::newRow("red list: the stop request is cleared") << int(SongList::Red) << false;
    QTest::newRow("gray list") << int(SongList::Gray) << false;
    QTest::newRow("green list") << int(SongList::Green) << false;
    QTest::newRow("lyric search on: it loads the player") << int(SongList::Gray) << true;
}

void TestPlayback::playingRecordsTheSong()
{
    QFETCH(int, colour);
    QFETCH(bool, lyricSearch);
    PlayHarness h(m_service.serviceBase());
    MainForm& f = *h.form;
    f.state.myID = u"-42"_s;
    int lyricSearches = 0;
    QObject::connect(h.playback.get(), &Playback::lyricRequested, [&] { ++lyricSearches; });
    const QString url = u"http://127.0.0.1:9/a.mp3?id=1&k=v"_s;
    h.setRows({{u"1[3M,mp3,未验].歌手甲 新歌"_s, u"http://127.0.0.1:9/x.mp3"_s},
               {u"2[4M,mp3,未验].歌手乙 老歌"_s, url}},
              colour, 1);
    f.chkLockLyric->setChecked(lyricSearch);
    f.state.stop.request();
    f.txtInfo->show();

    QTest::keyClick(f.List1, Qt::Key_Return);
    QCOMPARE(f.List1->toolTip(), PlayTip);
    QCOMPARE(f.lblPlaying->text(), url);
    QCOMPARE(f.state.nowPlayingTitle, u"歌手乙 老歌"_s);
    QCOMPARE(f.state.lastPlayedTitle, u"歌手乙 老歌"_s);
    QCOMPARE(f.state.nowPlayingKey, url + u',' + QString::number(colour));
    const bool red = colour == SongList::Red;
    QCOMPARE(f.state.stop.requested(), !red);
    QCOMPARE(f.txtInfo->isHidden(), red);
    QCOMPARE(lyricSearches, lyricSearch ? 1 : 0);
    // The player page is addressed as it stands, nothing encoded; with lyric search on it is
    // left to the lyric search.
    const QString player = f.addresses.play(u"-42"_s, 288, url, u"歌手乙 老歌"_s);
    QCOMPARE(player, m_service.serviceBase() + u"play.asp?softVersion=1.067β&act=play&cid=-42&wbPlayWidth=284"
                                               "&url=http://127.0.0.1:9/a.mp3?id=1&k=v&Sn=歌手乙 老歌"_s);
    if (lyricSearch) {
        QCOMPARE(f.wbPlay.ReadyState(), int(Browser::ReadyUninitialized));
    } else {
        waitForReady(f.wbPlay);
        QCOMPARE(f.wbPlay.LocationURL(), urlFromAddress(player).toString());
    }
    QCOMPARE(h.songs->selected(), 1); // playing changes neither the selection nor the rows
    QCOMPARE(h.songs->count(), 2);
}

void TestPlayback::nothingSelectedChangesOnlyTheTooltip()
{
    PlayHarness h(m_service.serviceBase());
    MainForm& f = *h.form;
    h.setRows({{u"1[3M,mp3,未验].甲"_s, u"http://h/a.mp3"_s}}, SongList::Red);
    f.state.stop.request();
    const QString before = f.lblPlaying->text();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // A double-click below the rows selects nothing.
    doubleClickAt(f.List1->viewport(), QPoint(20, f.List1->viewport()->height() - 5));
    QCOMPARE(h.songs->selected(), -1);
    QCOMPARE(f.List1->toolTip(), PlayTip);
    QCOMPARE(f.lblPlaying->text(), before);
    QVERIFY(f.state.nowPlayingKey.isEmpty());
    QVERIFY(f.state.stop.requested());
    QCOMPARE(f.wbPlay.ReadyState(), int(Browser::ReadyUninitialized));
}

void TestPlayback::compactPane_data()
{
    QTest::addColumn<bool>("wholePage");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("paneHeight");
    QTest::addColumn<double>("playerTop");
    QTest::addColumn<int>("panelHeight");
    // wbPlay is 240 pixels high; the untouched shapes are those of the designed window.
    QTest::newRow("whole page: nothing changes") << true << u"http://h/a.ram"_s << 239 << -2.0 << 289;
    QTest::newRow("mp3: the control strip") << false << u"http://h/a.mp3"_s << 65 << 65.0 - 240 << 6510;
    QTest::newRow("ram") << false << u"http://h/a.ram"_s << 38 << 38.0 - 240 - 155 << 6915;
    QTest::newRow("rm") << false << u"http://h/a.rm"_s << 38 << 38.0 - 240 - 155 << 6915;
    QTest::newRow("storm in the path")
        << false << u"http://h/storm/a.mp3"_s << 38 << 38.0 - 240 - 155 << 6915;
    QTest::newRow("upper-case RM is no RealMedia") << false << u"http://h/A.RM"_s << 65 << 65.0 - 240 << 6510;
}

void TestPlayback::compactPane()
{
    QFETCH(bool, wholePage);
    QFETCH(QString, url);
    PlayHarness h(m_service.serviceBase());
    MainForm& f = *h.form;
    int compacted = 0;
    QObject::connect(h.playback.get(), &Playback::paneCompacted, [&] { ++compacted; });
    h.setRows({{u"1[3M,mp3,未验].甲"_s, url}}, SongList::Gray, 0);
    {
        const QSignalBlocker quiet(f.chkMov); // the pane's own handler is not under test
        f.chkMov->setChecked(wholePage);
    }
    h.playback->PlaySelectedRow();
    QTEST(f.picWbPlay->height(), "paneHeight");
    QTEST(f.wbPlay.Top(), "playerTop");
    QTEST(f.frmBtns->height(), "panelHeight");
    QCOMPARE(compacted, wholePage ? 0 : 1);
}

void TestPlayback::typedAddress()
{
    PlayHarness h(m_service.serviceBase());
    MainForm& f = *h.form;
    f.state.myID = u"7"_s;
    h.setRows({{u"1[3M,mp3,未验].甲"_s, u"http://h/a.mp3"_s}}, SongList::Red, 0);
    h.playback->PlaySelectedRow();
    waitForReady(f.wbPlay);
    const QString key = f.state.nowPlayingKey;

    // lblPlaying's double-click opens and closes the box; the text box's closes it.
    f.show();
    f.lblPlaying->show();
    QVERIFY(f.Frame2->isHidden());
    QTest::mouseDClick(f.lblPlaying, Qt::LeftButton);
    QVERIFY(!f.Frame2->isHidden());
    QTest::mouseDClick(f.lblPlaying, Qt::LeftButton);
    QVERIFY(f.Frame2->isHidden());
    QTest::mouseDClick(f.lblPlaying, Qt::LeftButton);
    QTest::mouseDClick(f.txtLblPlaying, Qt::LeftButton);
    QVERIFY(f.Frame2->isHidden());
    h.playback->toggleTypedAddressBox();

    // Coming to the box empties the hint (it starts with a Chinese character), not an address.
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QVERIFY(f.txtLblPlaying->text().startsWith(u"在此输入你的歌曲地址,如:"_s));
    QCoreApplication::sendEvent(f.txtLblPlaying, &focus);
    QCOMPARE(f.txtLblPlaying->text(), QString());
    const QString typed = u"http://127.0.0.1:9/my song.mp3?x=1&y=2"_s;
    f.txtLblPlaying->setText(typed);
    QCoreApplication::sendEvent(f.txtLblPlaying, &focus);
    QCOMPARE(f.txtLblPlaying->text(), typed);

    // Playing it: a one-row list, the player page under the fixed name, only lblPlaying changes.
    h.network.online = false;
    QTest::mouseClick(f.cmdManualURL, Qt::LeftButton);
    QCOMPARE(h.songs->count(), 1);
    QCOMPARE(h.songs->title(0), u"现在播放未知歌名,改名选中本条按M键"_s);
    QCOMPARE(h.songs->url(0), typed);
    QCOMPARE(h.songs->selected(), -1);
    QCOMPARE(h.songs->colour(), int(SongList::Red));
    QCOMPARE(f.lblPlaying->text(), typed);
    QCOMPARE(f.state.nowPlayingKey, key);
    QCOMPARE(f.state.nowPlayingTitle, u"甲"_s);
    QVERIFY(!f.Frame2->isHidden());
    // Offline, the check tells the user once and the request goes all the same.
    QCOMPARE(h.dialogs.shown.size(), 1);
    QCOMPARE(h.dialogs.shown[0].text, u"网络不通,Tunoka1.067β终止运行"_s);
    const QString player =
        urlFromAddress(f.addresses.play(u"7"_s, 288, typed, u"现在播放未知歌名,改名选中本条按M键"_s))
            .toString();
    QTRY_VERIFY_WITH_TIMEOUT(f.wbPlay.ReadyState() == 4 && f.wbPlay.LocationURL() == player, 10000);

    // Selecting a row closes the box.
    h.songs->select(0);
    QVERIFY(f.Frame2->isHidden());
}

void TestPlayback::playAtOnceSwitch()
{
    PlayHarness h;
    MainForm& f = *h.form;
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    auto picture = [&](const QLabel* img) {
        const QPixmap shown = img->pixmap();
        return f.chkPlayAtOnce->icon()
                   .pixmap(shown.size())
                   .toImage()
                   .convertToFormat(QImage::Format_ARGB32) ==
               shown.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    QCOMPARE(f.chkPlayAtOnce->toolTip(), u"搜索后不立即播放"_s);
    f.cmdGO->setFocus();
    QTest::mouseClick(f.chkPlayAtOnce, Qt::LeftButton);
    QVERIFY(f.chkPlayAtOnce->isChecked());
    QCOMPARE(f.chkPlayAtOnce->toolTip(), u"当前状态:立即播放"_s);
    QVERIFY(picture(f.imgGSpk));
    QTRY_VERIFY(f.txtSN->hasFocus());
    f.chkPlayAtOnce->setChecked(false); // from code too
    QCOMPARE(f.chkPlayAtOnce->toolTip(), u"当前状态:不立即播放"_s);
    QVERIFY(picture(f.imgRSpk));
    QVERIFY(!picture(f.imgGSpk));

    // The command bar's play button hides the bar and plays.
    h.setRows({{u"1[3M,mp3,未验].甲"_s, u"http://h/a.mp3"_s}}, SongList::Gray, 0);
    f.picBtnBar->show();
    QTest::mouseClick(f.cmdPlay, Qt::LeftButton);
    QVERIFY(f.picBtnBar->isHidden());
    QCOMPARE(f.lblPlaying->text(), u"http://h/a.mp3"_s);
}

TNK_WEBENGINE_TEST_MAIN(TestPlayback)
#include "tst_playback.moc"
