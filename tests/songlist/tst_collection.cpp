// Collecting a song against the real service: the three cases with the choice and the name box,
// answers of blanks only, what reaches the service's collection, and the page in the lyric pane.
#include "playharness.h"
#include "browser/browserwait.h"
#include "support/testservice.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

// The "&" in UrlX's query means the url column checked through lastSong shows whether the address
// reached the service in one piece.
const QString UrlX = u"http://127.0.0.1:9/x.mp3?id=1&k=v"_s; // row 0, "歌手甲 新歌"
const QString UrlY = u"http://127.0.0.1:9/y.mp3"_s;          // row 1, "歌手乙 老歌"
// PlayedX and KeyY are the rows' titles with everything up to "]." removed; the name box proposes
// them and the choice box names them.
const QString PlayedX = u"歌手甲 新歌"_s;
const QString KeyY = u"歌手乙 老歌"_s;
// Compared character for character with the name box's prompt, full-width punctuation included.
const QString Prompt =
    u"建议：在收藏此歌前在下面的文本框内将歌名改为：“歌手＋歌曲名”的形式，这样可以提高寻找歌词的效率。"_s;

} // namespace

class TestCollection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void threeCases_data();
    void threeCases();
    void greenListCollectsThroughTheButtonOnly();
    void collectedSongShowsInTheLyricPane();

private:
    // COALESCE turns the MAX of an empty favourites table into 0, so comparing with an id taken
    // before an action shows a new row even on a fresh service; value(0).value(0) is the first
    // column of the first row.
    long long lastId() const
    {
        return m_service.query(u"SELECT COALESCE(MAX(id), 0) FROM favourites"_s)
            .value(0)
            .value(0)
            .toLongLong();
    }
    // The newest favourite as [cid, url, name, keyword], the order threeCases builds its expected
    // list in.
    QVariantList lastSong() const
    {
        return m_service.query(u"SELECT cid, url, name, keyword FROM favourites ORDER BY id DESC LIMIT 1"_s)
            .value(0);
    }
    // Started once and shared by every row and test, so favourites pile up; checks therefore go by
    // ids taken before each action, not by row counts.
    TestService m_service;
};

void TestCollection::initTestCase()
{
    // Every test needs the running service, so a failed start stops the run with the service's own
    // error.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestCollection::threeCases_data()
{
    QTest::addColumn<bool>("xPlaying");  // X was played (under PlayedX) before
    QTest::addColumn<int>("selected");   // the row selected when collecting
    QTest::addColumn<int>("choice");     // answer to the choice: -1 not asked, else a Dialogs::Answer
    QTest::addColumn<QString>("answer"); // typed into the name box; empty: Cancel
    // Default text expected in the name box; empty means no name box may appear.
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("sentUrl"); // empty: nothing is sent
    // Name stored with the favourite, after the answer's outer blanks are dropped.
    QTest::addColumn<QString>("sentName");

    // none means nothing is queued for the choice and no choice box may appear.
    const int none = -1, yes = int(Dialogs::Answer::Yes), no = int(Dialogs::Answer::No);
    QTest::newRow("nothing played: the selected row under its keyword")
        << false << 1 << none << u"乙 - 老歌"_s << KeyY << UrlY << u"乙 - 老歌"_s;
    // Blanks only do not cancel: the proposed name is stored instead.
    QTest::newRow("nothing played, blanks only") << false << 1 << none << u"   "_s << KeyY << UrlY << KeyY;
    QTest::newRow("nothing played, cancelled")
        << false << 1 << none << QString() << KeyY << QString() << QString();
    // The answer "  甲 - 新歌 " is stored as "甲 - 新歌": the blanks around it are dropped.
    QTest::newRow("another song playing, Yes: the song playing")
        << true << 1 << yes << u"  甲 - 新歌 "_s << PlayedX << UrlX << u"甲 - 新歌"_s;
    QTest::newRow("Yes, blanks only") << true << 1 << yes << u" "_s << PlayedX << UrlX << PlayedX;
    QTest::newRow("Yes, cancelled") << true << 1 << yes << QString() << PlayedX << QString() << QString();
    QTest::newRow("No: the selected row")
        << true << 1 << no << u"乙 - 老歌"_s << KeyY << UrlY << u"乙 - 老歌"_s;
    // After No the box proposes row 1's keyword, yet blanks only send the playing song X under
    // PlayedX, not row 1.
    QTest::newRow("No, blanks only: the song playing goes")
        << true << 1 << no << u"  "_s << KeyY << UrlX << PlayedX;
    QTest::newRow("No, cancelled") << true << 1 << no << QString() << KeyY << QString() << QString();
    // Cancel on the choice ends collecting before the name box, so the queued "unused" input is
    // never read.
    QTest::newRow("Cancel") << true << 1 << int(Dialogs::Answer::Cancel) << u"unused"_s << QString()
                            << QString() << QString();
    // Row 0 is the song playing, so no choice is asked and the box proposes PlayedX directly.
    QTest::newRow("the playing row selected: no choice")
        << true << 0 << none << u"甲 - 新歌"_s << PlayedX << UrlX << u"甲 - 新歌"_s;
    QTest::newRow("the playing row selected, blanks only")
        << true << 0 << none << u" "_s << PlayedX << UrlX << PlayedX;
}

void TestCollection::threeCases()
{
    QFETCH(bool, xPlaying);
    QFETCH(int, selected);
    QFETCH(int, choice);
    QFETCH(QString, answer);
    QFETCH(QString, proposed);
    QFETCH(QString, sentUrl);
    QFETCH(QString, sentName);

    // Pointed at the running service, so the collect request is really stored.
    PlayHarness h(m_service.serviceBase());
    MainForm& f = *h.form;
    // The stored cid must equal this id.
    f.state.myID = u"-3"_s;
    // The form's size and place are set before collecting; the name box is expected at the form's
    // position (50, 20) plus (119, 200), that is (169, 220).
    f.formWidthTwips = 8945;
    f.formHeightTwips = 9000;
    f.move(50, 20);
    // Red list with row 0 selected, so PlaySelectedRow below plays X.
    h.setRows({{u"1[3M,mp3,未验].歌手甲 新歌"_s, UrlX}, {u"2[4M,mp3,未验].歌手乙 老歌"_s, UrlY}},
              SongList::Red, 0);
    if (xPlaying)
        h.playback->PlaySelectedRow();
    h.songs->select(selected);
    // Taken after selecting: the keyword column must hold this lyric key even when the playing
    // song, not the selected row, is collected.
    const QString keyword = f.txtLyricKey->currentText();
    // Answers are queued in the order asked: the choice first, then the name box.
    if (choice >= 0)
        h.dialogs.answers.enqueue(Dialogs::Answer(choice));
    h.dialogs.inputs.enqueue(answer);
    const long long before = lastId();
    const QString playingBefore = f.lblPlaying->text();
    // Shown so that the click's hiding of the button bar can be checked.
    f.picBtnBar->show();

    QTest::mouseClick(f.cmdCollect, Qt::LeftButton);

    // The bar hides on every path, Cancel included.
    QVERIFY(f.picBtnBar->isHidden());
    if (choice >= 0) {
        QCOMPARE(h.dialogs.shown.first().title, u"收藏提示"_s);
        QCOMPARE(h.dialogs.shown.first().buttons, Dialogs::Buttons::YesNoCancel);
        // Lines are separated by "\r"; the box names the song playing and the selected row's
        // keyword.
        QCOMPARE(h.dialogs.shown.first().text, u"收藏提示：\r\r◎是=收藏在播歌曲:\r\r    "_s + PlayedX +
                                                   u" \r\r◎否=收藏所选歌曲：\r\r    "_s + KeyY);
    } else {
        QVERIFY(h.dialogs.shown.isEmpty() || h.dialogs.shown.first().title != u"收藏提示"_s);
    }
    if (proposed.isEmpty()) {
        QVERIFY(h.dialogs.inputBoxes.isEmpty());
    } else {
        QCOMPARE(h.dialogs.inputBoxes.size(), 1);
        QCOMPARE(h.dialogs.inputBoxes[0].prompt, Prompt);
        QCOMPARE(h.dialogs.inputBoxes[0].title, u"收藏歌曲"_s);
        QCOMPARE(h.dialogs.inputBoxes[0].defaultText, proposed);
        QCOMPARE(h.dialogs.inputBoxes[0].position, std::optional<QPoint>(QPoint(50 + 119, 20 + 200)));
    }

    // ReadyUninitialized shows neither browser was navigated; no favourite was added either.
    if (sentUrl.isEmpty()) {
        // Neither browser was sent anywhere.
        QCOMPARE(f.wbSong.ReadyState(), int(Browser::ReadyUninitialized));
        QCOMPARE(f.wbLyric.ReadyState(), int(Browser::ReadyUninitialized));
        QCOMPARE(lastId(), before);
    } else {
        // The lyric pane is sent to the address favouriteList gives for the stored name.
        QCOMPARE(f.wbLyric.LocationURL(), urlFromAddress(f.addresses.favouriteList(sentName)).toString());
        // The favourites table is read only after the hidden browser has finished its request.
        waitForReady(f.wbSong);
        QVERIFY(lastId() > before);
        QCOMPARE(lastSong(), QVariantList({u"-3"_s, sentUrl, sentName, keyword}));
        // The empty line written last replaced the service's answer in the hidden browser.
        for (int i = 0; i < f.wbSong.elementCount(); ++i)
            QVERIFY2(!f.wbSong.innerHTML(i).contains(u"ok"_s), qPrintable(f.wbSong.innerHTML(i)));
    }
    // Collecting changes neither the rows nor the playing song.
    QCOMPARE(h.songs->count(), 2);
    // The selection stays on its row, whichever song was collected.
    QCOMPARE(h.songs->selected(), selected);
    QCOMPARE(f.lblPlaying->text(), playingBefore);
}

// On a green list the keys C and Ctrl+C open no name box, while the button still does.
void TestCollection::greenListCollectsThroughTheButtonOnly()
{
    PlayHarness h(m_service.serviceBase());
    MainForm& f = *h.form;
    h.setRows({{u"1[3M,mp3,有效].歌手甲 新歌"_s, UrlX}}, SongList::Green, 0);
    QTest::keyClick(f.List1, Qt::Key_C);
    QTest::keyClick(f.List1, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(h.dialogs.inputBoxes.isEmpty());
    // An empty answer cancels the name box, so nothing is stored.
    h.dialogs.inputs.enqueue(QString());
    f.cmdCollect->click();
    QCOMPARE(h.dialogs.inputBoxes.size(), 1);
    // No row selected: the button does nothing.
    h.songs->clear();
    h.songs->AppendRow(u"1[3M,mp3,有效].歌手甲 新歌"_s, UrlX);
    f.cmdCollect->click();
    QCOMPARE(h.dialogs.inputBoxes.size(), 1);
}

void TestCollection::collectedSongShowsInTheLyricPane()
{
    PlayHarness h(m_service.serviceBase());
    MainForm& f = *h.form;
    f.state.myID = u"-4"_s;
    // A gray list whose title holds "&", to see how the stored name is escaped in the list page.
    h.setRows({{u"1[3M,mp3,未验].Tom & Jerry"_s, UrlY}}, SongList::Gray, 0);
    h.dialogs.inputs.enqueue(u"Tom & Jerry 主题曲"_s);
    // Called directly rather than through the button; only the queued name is answered.
    h.collection->cmdCollect_Click();
    waitForReady(f.wbSong);
    // The list may have been asked before the notice was stored; ask again once it has been.
    waitForReady(f.wbLyric);
    f.wbLyric.Refresh();
    waitForReady(f.wbLyric);
    QString page;
    // Scans every element and keeps the innerHTML of the last body found.
    for (int i = 0; i < f.wbLyric.elementCount(); ++i) {
        if (f.wbLyric.tagName(i).toLower() == u"body")
            page = f.wbLyric.innerHTML(i);
    }
    // In the link text the stored "&" appears as "&amp;".
    QVERIFY2(page.contains(u">Tom &amp; Jerry 主题曲</a>"_s), qPrintable(page));
    // In the link's query blanks become %20 and the name's "&" shows as the full-width "＆", while
    // "&amp;" joins the ZQV_URL parameter, which carries UrlY unencoded.
    QVERIFY2(page.contains(u"adv.asp?ZQV_SN=Tom%20＆%20Jerry%20主题曲&amp;ZQV_URL="_s + UrlY),
             qPrintable(page));
}

QTEST_MAIN(TestCollection)
#include "tst_collection.moc"
