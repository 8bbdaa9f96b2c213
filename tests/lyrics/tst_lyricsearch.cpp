// Lyric search, the lyric controls and the lyric pane's addresses against the real companion
// service and its demo library, with fetching browsers (the written lyric page is read back).
#include "browser/browserwait.h"
#include "lyricfixture.h"
#include "platform/gbktext.h"
#include "support/testservice.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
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

const QString DemoTitle = u"1[1.0M,mp3,有效].林夏 - 雨后的街"_s; // its lyric is time-tagged
const QString UntaggedTitle = u"1[1.0M,mp3,有效].林夏 - 纸飞机"_s;

} // namespace

class TestLyricSearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void demoSongLyricIsWrittenUnderTheHead();
    void timedLyricIsWrittenAsTimedLines();
    void playsAfterwardsWhenThePageHadContent();
    void notFoundNotice();
    void refreshButtonFilesTheKeyword();
    void keywordBoxKeysAndButtons();
    void ctrlClickSearchesTheSelectedRow();
    void tooltipAndSwitch();
    void wordLinkSearchesTheLyricAlone();
    void songNameLinkSearchesSongs();
    void collectedSongLinks();
    void savesTheLyricFile();

private:
    std::unique_ptr<LyricFixture> loadedFixture();
    QString lyricAddressFor(const QString& keyword) const;

    TestService m_service;
};

void TestLyricSearch::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

std::unique_ptr<LyricFixture> TestLyricSearch::loadedFixture()
{
    auto fx = std::make_unique<LyricFixture>(m_service.serviceBase());
    if (!fx->f.load())
        return nullptr;
    waitForReady(fx->f.wbLyric);
    fx->songs.clear(); // the welcome row
    return fx;
}

QString TestLyricSearch::lyricAddressFor(const QString& keyword) const
{
    return u"http://localhost:%1/lrc?word="_s.arg(m_service.port()) + keyword + u"&pn=0"_s;
}

void TestLyricSearch::demoSongLyricIsWrittenUnderTheHead()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    fx->songs.AppendRow(UntaggedTitle, u"http://127.0.0.1/media/a.mp3"_s);
    fx->songs.select(0);
    QCOMPARE(f.txtLyricKey->currentText(), u"林夏 纸飞机"_s);

    fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    // Singer and title swap: the lyric sites know the title first.
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"纸飞机 林夏"_s));
    QCOMPARE(f.txtLyricKey->currentText(), u"纸飞机 林夏"_s);
    QCOMPARE(f.state.config.strbeginflag, u"<div class=\"lrc\">"_s);
    QCOMPARE(f.state.config.strendflag, u"<div class=\"lrcend\">"_s);

    waitForReady(f.wbLyric);
    const QString page = fx->lyricPage();
    // The head, the side frame, the title box, the lyric under it, the footer.
    const qsizetype style = page.indexOf(u".koreandefault {"_s);
    const qsizetype frame = page.indexOf(u"includeAdv.asp?zm="_s);
    const qsizetype title = page.indexOf(u"value=\"纸飞机\""_s);
    const qsizetype firstLine = page.indexOf(u"把没说的话折成纸飞机<br>从六楼的窗口放出去"_s);
    const qsizetype footer = page.indexOf(u"免责声明"_s);
    QVERIFY2(style >= 0 && frame > style && title > frame && firstLine > title && footer > firstLine,
             qPrintable(page.left(4000)));
    QVERIFY(page.contains(u"printLyric.asp"_s));
    QVERIFY(page.contains(u"78.91歌词来自"_s)); // the stamp of the fixed clock
    QVERIFY(!page.contains(u"lrcend"_s));
    QVERIFY(!page.contains(u"音乐搜索"_s)); // the engine's own furniture is cut away
    QVERIFY(!page.contains(u"tnk-line"_s) && !page.contains(u"tnkFollow"_s)); // no timed lyric
    QVERIFY(!fx->page.sync().followsPlayer());

    // The plain text is kept for saving; nothing is played.
    QVERIFY(f.state.strLyricText.contains(u"把没说的话折成纸飞机\r\n从六楼的窗口放出去\r\n"_s));
    QVERIFY(f.state.strLyricText.contains(u"value=\"纸飞机\" name=\"imgttl"_s));
    QVERIFY(!LyricFixture::loaded(f.wbPlay).contains(u"act=play&cid="_s));
}

void TestLyricSearch::timedLyricIsWrittenAsTimedLines()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    f.txtLyricKey->setCurrentText(u"林夏 雨后的街"_s);
    fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    waitForReady(f.wbLyric);
    const QString page = fx->lyricPage();
    // The library's .lrc reaches the pane as lines that carry their times, without the tags,
    // under the title box and the credit line; the script that follows the player comes after.
    const qsizetype title = page.indexOf(u"value=\"雨后的街\""_s);
    const qsizetype credit = page.indexOf(u"78.91歌词来自"_s);
    const qsizetype first =
        page.indexOf(u"<div class=\"tnk-line\" data-t=\"200\">雨停了 街灯一盏一盏亮</div>"
                     u"<div class=\"tnk-line\" data-t=\"1400\">积水里住着另一座城</div>"_s);
    const qsizetype last =
        page.indexOf(u"<div class=\"tnk-line\" data-t=\"5000\">雨后的街 慢慢走回家</div>"_s);
    const qsizetype script = page.indexOf(u"window.tnkFollow"_s);
    const qsizetype footer = page.indexOf(u"免责声明"_s);
    QVERIFY2(title >= 0 && credit > title && first > credit && last > first && script > last &&
                 footer > script,
             qPrintable(page));
    QVERIFY(!page.contains(u"[00:"_s));
    QVERIFY(fx->page.sync().followsPlayer());
    // The kept plain text has the tags, for the lyric file.
    QVERIFY(f.state.strLyricText.contains(u"[00:01.40]积水里住着另一座城\r\n"_s));
}

void TestLyricSearch::playsAfterwardsWhenThePageHadContent()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    const QString song = u"http://127.0.0.1/media/a.mp3"_s;
    fx->songs.AppendRow(DemoTitle, song);

    // No row selected: nothing plays.
    fx->lyrics.getLyric(u"林夏 雨后的街"_s, 0, 1);
    QVERIFY(!LyricFixture::loaded(f.wbPlay).contains(u"act=play&cid="_s));

    fx->songs.select(0);
    fx->lyrics.getLyric(u"林夏 雨后的街"_s, 0, 1);
    waitForReady(f.wbPlay);
    QCOMPARE(LyricFixture::loaded(f.wbPlay),
             f.addresses.play(f.state.myID, f.wbPlay.Width(), song, u"雨后的街 林夏"_s));

    // A result page that never came (the engine is gone) leaves an empty document: no play.
    f.wbPlay.Navigate(f.addresses.lyricStart());
    waitForReady(f.wbPlay);
    f.state.config.strsearchlyric1 = u"http://127.0.0.1:1/lrc?word="_s;
    fx->lyrics.getLyric(u"林夏 雨后的街"_s, 0, 1);
    QCOMPARE(LyricFixture::loaded(f.wbPlay), f.addresses.lyricStart());
    // Yet the page is written, with its footer.
    waitForReady(f.wbLyric);
    QVERIFY(fx->lyricPage().contains(u"免责声明"_s));
}

void TestLyricSearch::notFoundNotice()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    f.state.strLyricText = u"kept"_s;
    f.txtLyricKey->setCurrentText(u"周小岚 月光河"_s); // a demo song without a lyric file
    fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"月光河 周小岚"_s));

    waitForReady(f.wbLyric);
    const QString page = fx->lyricPage();
    QVERIFY2(page.contains(u"<b>Tunoka提示:</b>"_s), qPrintable(page.left(3000)));
    // One green link per word, each a lyric search for that word alone.
    for (const QString& word : {u"月光河"_s, u"周小岚"_s}) {
        const QString address =
            f.settings.serviceBase + u"adv.asp?ZQV_SN="_s + word + u"flagonlysearchlyric"_s;
        QVERIFY2(page.contains(u"href=\""_s + address + u'"'), qPrintable(word));
    }
    QVERIFY(page.contains(u"免责声明"_s));
    QCOMPARE(f.state.strLyricText, u"kept"_s);
}

void TestLyricSearch::refreshButtonFilesTheKeyword()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    QComboBox* box = f.txtLyricKey;
    box->clear();

    // An empty box does nothing at all.
    const QString before = f.wbSong.LocationURL();
    box->setCurrentText(QString());
    fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    QTest::mouseClick(f.cmdSearchLyric, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(f.wbSong.LocationURL(), before);
    QCOMPARE(box->count(), 0);

    // The box's text is filed as typed, once, new ones on top.
    box->setCurrentText(u"Blue Window"_s);
    fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"blue window"_s));
    QCOMPARE(box->itemText(0), u"Blue Window"_s);
    box->setCurrentText(u"Blue Window"_s);
    fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    QCOMPARE(box->count(), 1);
    box->setCurrentText(u"Two Cities"_s);
    fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), u"Two Cities"_s);
    QCOMPARE(box->itemText(1), u"Blue Window"_s);
    // The search left the normalised keyword in the box.
    QCOMPARE(box->currentText(), u"two cities"_s);

    // A real press on the button searches once the press is through.
    box->setCurrentText(u"Paper Boats"_s);
    QTest::mousePress(f.cmdRefreshLyric, Qt::LeftButton);
    QTest::mouseRelease(f.cmdRefreshLyric, Qt::LeftButton);
    QTRY_COMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"paper boats"_s));
    QVERIFY(!f.cmdRefreshLyric->isDown());
}

void TestLyricSearch::keywordBoxKeysAndButtons()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;

    // F1 takes the song search's keyword and goes on as Enter.
    f.txtSN->setCurrentText(u"歌手"_s);
    f.txtLyricKey->setCurrentText(u"other"_s);
    QTest::keyClick(f.txtLyricKey, Qt::Key_F1);
    QCOMPARE(f.txtLyricKey->toolTip(), u"按F1键以关键词歌手搜索歌词"_s);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"歌手"_s));
    QCOMPARE(f.txtLyricKey->itemText(0), u"歌手"_s);

    // Enter, in the box as the keyboard reaches it and in its line edit.
    f.txtLyricKey->setCurrentText(u"Coffee at Noon"_s);
    QTest::keyClick(f.txtLyricKey, Qt::Key_Return);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"coffee at noon"_s));
    f.txtLyricKey->setCurrentText(u"Lantern Street"_s);
    QTest::keyClick(f.txtLyricKey->lineEdit(), Qt::Key_Enter);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"lantern street"_s));

    // A choice from the drop-down list.
    f.txtLyricKey->setCurrentText(u"x"_s);
    const int coffee = f.txtLyricKey->findText(u"Coffee at Noon"_s);
    QVERIFY(coffee >= 0);
    f.txtLyricKey->setCurrentIndex(coffee);
    emit f.txtLyricKey->activated(coffee);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"coffee at noon"_s));

    // The command bar's button.
    f.txtLyricKey->setCurrentText(u"Two Cities"_s);
    QTest::mouseClick(f.cmdSearchLyric, Qt::LeftButton);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"two cities"_s));
}

void TestLyricSearch::ctrlClickSearchesTheSelectedRow()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    fx->songs.AppendRow(u"1[2.0M,mp3,有效].Juniper Lane - Coffee at Noon"_s, u"http://127.0.0.1/c.mp3"_s);
    fx->songs.select(0);
    f.txtLyricKey->setCurrentText(u"Two Cities"_s);

    // Without Ctrl, and from the other callers, the box's text.
    fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"two cities"_s));

    // With Ctrl, the selected row's text, as the tooltip offers.
    fx->controls.cmdRefreshLyric_MouseDown(1, LyricControls::Ctrl, 1, 1);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"juniper lane   coffee at noon"_s));
    QCOMPARE(f.txtLyricKey->itemText(0), u"1[2.0M,mp3,有效].Juniper Lane - Coffee at Noon"_s);

    // No row selected: the box's text.
    f.List1->setCurrentRow(-1);
    f.txtLyricKey->setCurrentText(u"Two Cities"_s);
    fx->controls.cmdRefreshLyric_MouseDown(1, LyricControls::Ctrl, 1, 1);
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"two cities"_s));
}

void TestLyricSearch::tooltipAndSwitch()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    f.txtLyricKey->setCurrentText(u"key"_s);
    QTest::mouseMove(f.cmdRefreshLyric, QPoint(5, 5));
    fx->controls.cmdRefreshLyric_MouseMove();
    QCOMPARE(f.cmdRefreshLyric->toolTip(), u"刷新歌词"_s); // no row selected

    fx->songs.AppendRow(u"row"_s, u"http://127.0.0.1/r.mp3"_s);
    fx->songs.select(0);
    f.txtLyricKey->setCurrentText(u"key"_s);
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), f.cmdRefreshLyric->mapToGlobal(QPointF(6, 6)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.cmdRefreshLyric, &move);
    QCOMPARE(f.cmdRefreshLyric->toolTip(),
             u"Left_Click=以“key”为关键字搜索歌词,Ctrl+Left_Click=以“row”为关键字搜索歌词"_s);

    // The switch: picture and tooltip, also when the quiet search clears it.
    QCOMPARE(f.chkLockLyric->toolTip(), u"当前状态:不搜索歌词"_s);
    f.chkLockLyric->click();
    QVERIFY(f.chkLockLyric->isChecked());
    QCOMPARE(f.chkLockLyric->toolTip(), u"当前状态:搜索歌词"_s);
    QCOMPARE(f.chkLockLyric->icon().pixmap(18, 18).toImage(),
             QIcon(f.imgGLyr->pixmap()).pixmap(18, 18).toImage());
    f.txtSN->setCurrentText(QString());
    fx->driver.cmdGO_MouseDown(2);
    QVERIFY(!f.chkLockLyric->isChecked());
    QCOMPARE(f.chkLockLyric->toolTip(), u"当前状态:不搜索歌词"_s);
    QCOMPARE(f.chkLockLyric->icon().pixmap(18, 18).toImage(),
             QIcon(f.imgRLyr->pixmap()).pixmap(18, 18).toImage());
}

void TestLyricSearch::wordLinkSearchesTheLyricAlone()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    fx->songs.AppendRow(u"kept row"_s, u"http://127.0.0.1/k.mp3"_s);
    const QString link = f.settings.serviceBase + u"adv.asp?ZQV_SN=周小岚flagonlysearchlyric"_s;

    // The pane's hook cancels at once; the search runs right after, from the event loop.
    const QString shown = f.wbLyric.LocationURL();
    f.wbLyric.Navigate(link);
    QCOMPARE(f.wbLyric.LocationURL(), shown);
    QTRY_COMPARE(f.txtLyricKey->currentText(), u"周小岚"_s);
    QTRY_COMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"周小岚"_s));
    QCOMPARE(f.txtSN->currentText(), u"周小岚"_s);
    QCOMPARE(fx->songs.count(), 1); // no song search
    waitForReady(f.wbLyric);
    QVERIFY(fx->lyricPage().contains(u"value=\"青石巷\""_s)); // the singer's song with a lyric
}

void TestLyricSearch::songNameLinkSearchesSongs()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    f.txtPgNum->setText(u"1"_s);

    QVERIFY(fx->navigation.beforeNavigate(f.settings.serviceBase + u"adv.asp?ZQV_SN=Blue%20Window"_s));
    QTRY_COMPARE(f.txtSN->currentText(), u"Blue Window"_s);
    QTRY_VERIFY(fx->songs.count() > 0);
    QVERIFY(LyricFixture::loaded(f.wbSong).contains(u"/m?lm=-1&word=blue window&pn=0"_s));

    // With lyric search on, the lyric follows the song search.
    f.chkLockLyric->setChecked(true);
    QVERIFY(fx->navigation.beforeNavigate(f.settings.serviceBase + u"adv.asp?ZQV_SN=Two%20Cities"_s));
    QTRY_COMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"two cities"_s));

    // An empty name empties the boxes and does nothing else.
    const QString loaded = f.wbSong.LocationURL();
    const int rows = fx->songs.count();
    QVERIFY(fx->navigation.beforeNavigate(f.settings.serviceBase + u"adv.asp?ZQV_SN=&x=1"_s));
    QTRY_COMPARE(f.txtSN->currentText(), QString());
    QCOMPARE(f.txtLyricKey->currentText(), QString());
    QTest::qWait(50);
    QCOMPARE(f.wbSong.LocationURL(), loaded);
    QCOMPARE(fx->songs.count(), rows);

    // Other addresses go on; frames of the written page among them.
    QVERIFY(!fx->navigation.beforeNavigate(f.settings.serviceBase + u"includeAdv.asp?zm=3"_s));
    QVERIFY(!fx->navigation.beforeNavigate(f.settings.serviceBase + u"adv.asp&ZQV_SN=x"_s));
}

void TestLyricSearch::collectedSongLinks()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    const QString a = u"http://127.0.0.1:%1/media/a.mp3"_s.arg(m_service.port());
    const QString link =
        f.settings.serviceBase + u"adv.asp?ZQV_SN=雨后的街&ZQV_URL="_s + a + u"&curPg=2&ZQV_ZM=7"_s;

    // A live link plays with the whole address; the check and the caption use it up to &curPg.
    fx->navigation.handle(parseLyricLink(link, QString()));
    QCOMPARE(fx->links.checked, QStringList{a});
    QCOMPARE(f.state.strZm, u"7"_s);
    QCOMPARE(fx->songs.colour(), int(SongList::Green));
    QVERIFY(!f.state.stop.requested());
    QCOMPARE(f.lblPlaying->text(), a);
    QVERIFY(f.lblPlaying->isHidden() && f.Label1->isHidden());
    waitForReady(f.wbPlay);
    QCOMPARE(LyricFixture::loaded(f.wbPlay),
             f.addresses.play(f.state.myID, f.wbPlay.Width(), a + u"&curPg=2&ZQV_ZM=7"_s, u"雨后的街"_s));
    QCOMPARE(LyricFixture::loaded(f.wbSong).contains(u"/lrc?"_s), false); // lyric search is off

    // The next lyric page carries the new side frame value.
    QVERIFY(LyricPage::cssJsLines(f.settings.serviceBase, f.state.strZm, 0).at(84).contains(u"zm=7'"_s));

    // With lyric search on, the lyric of the name follows.
    f.chkLockLyric->setChecked(true);
    fx->navigation.handle(parseLyricLink(link, QString()));
    QCOMPARE(LyricFixture::loaded(f.wbSong), lyricAddressFor(u"雨后的街"_s));
    f.chkLockLyric->setChecked(false);

    // A dead link asks; No does nothing more.
    fx->links.answer = [](const QString&) {
        return -1;
    };
    const QString played = f.wbPlay.LocationURL();
    f.cmbCRC->setCurrentText(u"0"_s);
    fx->h.dialogs.answers.enqueue(Dialogs::Answer::No);
    fx->navigation.handle(parseLyricLink(link, QString()));
    QCOMPARE(fx->h.dialogs.shown.last().text, u"当前所收藏的URL无效,要重新搜索歌曲吗？"_s);
    QCOMPARE(fx->h.dialogs.shown.last().title, u"歌曲地址无效"_s);
    QCOMPARE(fx->h.dialogs.shown.last().buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(f.wbPlay.LocationURL(), played);
    QCOMPARE(f.cmbCRC->currentText(), u"0"_s);

    // Yes searches the song again, verifying its first five links.
    fx->h.dialogs.answers.enqueue(Dialogs::Answer::Yes);
    fx->navigation.handle(parseLyricLink(link, QString()));
    QCOMPARE(f.cmbCRC->currentText(), u"5"_s);
    QVERIFY(LyricFixture::loaded(f.wbSong).contains(u"/m?lm=-1&word=雨后的街&pn=0"_s));
    QCOMPARE(f.wbPlay.LocationURL(), played);
}

void TestLyricSearch::savesTheLyricFile()
{
    auto fx = loadedFixture();
    QVERIFY(fx);
    MainForm& f = fx->f;
    f.txtLyricKey->setCurrentText(u"林夏 纸飞机"_s);
    fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    waitForReady(f.wbLyric);
    QVERIFY(!f.state.strLyricText.isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(u"saved.tnk"_s);
    const QString save = f.settings.serviceBase + u"printLyric.asp?ZQV_SAVE=1"_s;

    // Cancelling the dialog writes nothing and opens nothing; the navigation goes on.
    QVERIFY(!fx->navigation.beforeNavigate(save));
    QTRY_COMPARE(fx->h.dialogs.proposedNames, QStringList{u"纸飞机 林夏_歌词.tnk"_s});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    QVERIFY(fx->editor.opened.isEmpty());

    // Through the pane's hook: the page loads, the file is written and opened.
    fx->h.dialogs.fileNames.enqueue(path);
    f.wbLyric.Navigate(save);
    QTRY_COMPARE(fx->editor.opened, QStringList{path});
    waitForReady(f.wbLyric);
    QCOMPARE(LyricFixture::loaded(f.wbLyric), save);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains(toGbkFileBytes(u"欢迎您"_s))); // the Chinese code page, not UTF-8
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QVERIFY(bytes.endsWith("\r\n"));
    QStringList lines = fromGbkFileBytes(bytes).split(u"\r\n"_s);
    lines.removeLast();
    const QString rule = u"    "_s + QString(40, QChar(0x2500));
    QCOMPARE(lines.at(0), QString());
    QCOMPARE(lines.at(1), u"    Corvane("_s + f.settings.homePageUrl + u") Tunoka 欢迎您"_s);
    QCOMPARE(lines.at(2), QString());
    QCOMPARE(
        lines.at(3),
        u"    提示：您可以将下面的歌词编辑成您的MP3机所需的同步歌词格式，以供您的MP3机同步显示歌词时使用。"_s);
    const QStringList lyric = lines.mid(4, lines.size() - 9);
    QCOMPARE(lyric.mid(2, 3), QStringList({rule, u"    纸飞机"_s, rule}));
    QVERIFY(lyric.contains(u"    78.91歌词来自 Tunoka Lumo软件"_s));
    QCOMPARE(lyric.mid(lyric.size() - 5),
             QStringList({u"    纸飞机"_s, u"    把没说的话折成纸飞机"_s, u"    从六楼的窗口放出去"_s,
                          u"    它绕过晾衣绳和梧桐"_s, u"    落在你放学的路上"_s}));
    QCOMPARE(lines.at(lines.size() - 5), rule);
    QCOMPARE(lines.at(lines.size() - 4), u"    歌词输出自:Corvane Tunoka "_s);
    QCOMPARE(lines.at(lines.size() - 3), u"    官方下载网址:"_s + f.settings.homePageUrl + u"index.htm"_s);
    QVERIFY(lines.at(lines.size() - 2).startsWith(u"    存储时间:"_s));
    QVERIFY(lines.at(lines.size() - 2).endsWith(fx->clock.time.time().toString(u"HH:mm:ss"_s)));
    QCOMPARE(lines.last(), rule);

    // Without a lyric keyword it is no save request.
    f.txtLyricKey->setCurrentText(u" "_s);
    const qsizetype asked = fx->h.dialogs.proposedNames.size();
    QVERIFY(!fx->navigation.beforeNavigate(save));
    QTest::qWait(50);
    QCOMPARE(fx->h.dialogs.proposedNames.size(), asked);

    // A file that cannot be written: no message, and the editor is started on the path anyway.
    f.txtLyricKey->setCurrentText(u"歌名"_s);
    const QString unwritable = dir.filePath(u"missing/folder/x.tnk"_s);
    fx->h.dialogs.fileNames.enqueue(unwritable);
    const qsizetype boxes = fx->h.dialogs.shown.size();
    fx->navigation.saveLyric();
    QCOMPARE(fx->editor.opened.last(), unwritable);
    QCOMPARE(fx->h.dialogs.shown.size(), boxes);
    QVERIFY(!QFile::exists(unwritable));
}

QTEST_MAIN(TestLyricSearch)
#include "tst_lyricsearch.moc"
