// The lyric subsystem as the client wires it: playing a demo row with lyric search on, the lyric
// refresh at the end of a search, and the link check of a collected song.
#include "app/client.h"
#include "browser/browserwait.h"
#include "support/formharness.h"
#include "support/testservice.h"

#include <QComboBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

// Turns the browser's location into its encoded form and then decodes every escape, so that checks
// can compare against plain Chinese keywords and paths.
QString loaded(const Browser& browser)
{
    return QUrl::fromPercentEncoding(QUrl(browser.LocationURL()).toEncoded());
}

// Gives the markup of the pane's first element, or an empty string when the pane has none, so a
// contains() check then fails instead of reading a missing element.
QString writtenPage(const Browser& pane)
{
    return pane.elementCount() > 0 ? pane.innerHTML(0) : QString();
}

} // namespace

// All tests share one companion service, started once. Each test builds its own harness, temporary
// data directory, recording editor, fake clock and Client, so no state carries over between tests.
class TestLyricClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void doubleClickWithLyricsOnShowsTheLyricAndPlays();
    void searchWithPlayAtOnceRefreshesTheLyric();
    void deadCollectedSongAsksToSearchAgain();

private:
    TestService m_service;
};

void TestLyricClient::initTestCase()
{
    // A failure in initTestCase skips every later test, and the service's error string says why.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestLyricClient::doubleClickWithLyricsOnShowsTheLyricAndPlays()
{
    QTemporaryDir data;
    FormHarness h(m_service.serviceBase());
    QVERIFY(h.form->load());
    RecordingTextEditor editor;
    FakeClock clock;
    Client client(*h.form, {editor, clock, data.path()});
    MainForm& f = *h.form;
    f.show();

    f.txtSN->setCurrentText(u"雨后的街"_s);
    client.search.cmdGO_MouseDown(1);
    QVERIFY(client.songs.count() > 0);
    // Looks for the first row whose address ends in .mp3 and whose title holds the keyword. If
    // none matches, row stays -1 and the check below fails.
    int row = -1;
    for (int i = 0; i < client.songs.count() && row < 0; ++i) {
        if (client.songs.url(i).endsWith(u".mp3"_s) && client.songs.title(i).contains(u"雨后的街"_s))
            row = i;
    }
    QVERIFY(row >= 0);
    client.songs.select(row);
    f.chkLockLyric->click();
    QVERIFY(f.chkLockLyric->isChecked());

    // The double-click goes to the list's viewport at the centre of that row's cell, as a real
    // click would.
    const QRect cell = f.List1->visualItemRect(f.List1->item(row));
    QTest::mouseDClick(f.List1->viewport(), Qt::LeftButton, {}, cell.center());
    waitForReady(f.wbLyric);
    QVERIFY2(writtenPage(f.wbLyric).contains(u"data-t=\"200\">雨停了 街灯一盏一盏亮</div>"_s),
             qPrintable(loaded(f.wbSong)));
    waitForReady(f.wbPlay);
    // The expected player address is built with the same helper, from the form's ID, the player's
    // width, the row's address and the lyric keyword. Both sides are decoded, so escaping
    // differences do not matter.
    const QString play =
        f.addresses.play(f.state.myID, f.wbPlay.Width(), client.songs.url(row), f.txtLyricKey->currentText());
    QCOMPARE(loaded(f.wbPlay), QUrl::fromPercentEncoding(play.toUtf8()));
}

void TestLyricClient::searchWithPlayAtOnceRefreshesTheLyric()
{
    QTemporaryDir data;
    FormHarness h(m_service.serviceBase());
    QVERIFY(h.form->load());
    RecordingTextEditor editor;
    FakeClock clock;
    Client client(*h.form, {editor, clock, data.path()});
    MainForm& f = *h.form;

    f.chkLockLyric->setChecked(true);
    f.chkPlayAtOnce->setChecked(true);
    f.txtSN->setCurrentText(u"青石巷"_s);
    client.search.cmdGO_MouseDown(1);
    QVERIFY(client.songs.count() > 0);
    // The search ends with the lyric refresh for the selected row's keyword.
    QVERIFY2(loaded(f.wbSong).contains(u"/lrc?word="_s), qPrintable(loaded(f.wbSong)));
    waitForReady(f.wbLyric);
    QVERIFY(writtenPage(f.wbLyric).contains(u"value=\"青石巷\""_s));
    QCOMPARE(f.txtLyricKey->itemText(0).isEmpty(), false);

    // The quiet form turns lyric search off and refreshes nothing.
    client.search.cmdGO_MouseDown(2);
    QVERIFY(!f.chkLockLyric->isChecked());
    // After the second search the song pane shows a song search page instead of the lyric search.
    QVERIFY2(loaded(f.wbSong).contains(u"/m?"_s), qPrintable(loaded(f.wbSong)));
}

void TestLyricClient::deadCollectedSongAsksToSearchAgain()
{
    QTemporaryDir data;
    FormHarness h(m_service.serviceBase());
    QVERIFY(h.form->load());
    RecordingTextEditor editor;
    FakeClock clock;
    Client client(*h.form, {editor, clock, data.path()});
    MainForm& f = *h.form;

    // The real link check: nothing listens on port 1.
    h.dialogs.answers.enqueue(Dialogs::Answer::No);
    // Kept so the test can prove the dead link started no playback.
    const QString played = f.wbPlay.LocationURL();
    client.lyricNavigation.handle(parseLyricLink(
        f.settings.serviceBase + u"adv.asp?ZQV_SN=歌名&ZQV_URL=http://127.0.0.1:1/dead.mp3"_s, QString()));
    QVERIFY(!h.dialogs.shown.isEmpty());
    QCOMPARE(h.dialogs.shown.last().text, u"当前所收藏的URL无效,要重新搜索歌曲吗？"_s);
    QCOMPARE(f.wbPlay.LocationURL(), played);
}

QTEST_MAIN(TestLyricClient)
#include "tst_lyricclient.moc"
