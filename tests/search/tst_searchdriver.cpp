// The search bar against crafted result pages: start and stop, keyword rules, depth countdown,
// keyword history, what a search hands on when it ends, and the depth box's rules.
#include "search/harvester.h"
#include "search/searchdriver.h"
#include "songlist/songlist.h"
#include "support/formharness.h"
#include "support/testhttpserver.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

QString pageOf(const QStringList& links)
{
    QString cells;
    for (const QString& link : links)
        cells += u"<tr><td>"_s + link + u"</td></tr>"_s;
    return u"<html><body><table><tr><td>layout</td></tr></table><table>"_s + cells +
           u"</table></body></html>"_s;
}

struct Fixture
{
    TestHttpServer server;
    FormHarness h;
    SongList songs{*h.form};
    RecordingLinkChecker links;
    Harvester harvester{*h.form, songs, links};
    SearchDriver driver{*h.form, songs, harvester};
    int historySaves = 0;
    int plays = 0;
    int lyricRefreshes = 0;

    Fixture()
    {
        server.listen();
        MainForm& f = *h.form;
        f.state.config.strsearchurl1 = server.url(u"/m?lm=-1&word="_s);
        f.state.config.strsearchurl2 = u"&pn="_s;
        f.txtPgNum->setText(u"1"_s);
        QObject::connect(&driver, &SearchDriver::historySaveRequested, [this] { ++historySaves; });
        QObject::connect(&driver, &SearchDriver::playRequested, [this] { ++plays; });
        QObject::connect(&driver, &SearchDriver::lyricRefreshRequested, [this] { ++lyricRefreshes; });
    }
    QStringList requests() const { return server.requests(); }
};

} // namespace

class TestSearchDriver : public QObject
{
    Q_OBJECT
private slots:
    void searchTrimsLowerCasesAndKeepsTheTypedKeyword();
    void buttonPressSearchesAfterThePress();
    void firstPageIsAskedForBeforeTheListIsCleared();
    void equalsRule();
    void emptyKeyword();
    void depthCountdownAndLimit();
    void secondPressStopsAndKeepsRows();
    void endOfSearchSelectsPlaysAndRefreshes();
    void depthBoxKeys_data();
    void depthBoxKeys();
    void depthBoxRules();
    void keywordAndStatusBoxHandlers();
    void formatChoiceStopsARunningSearch();
};

void TestSearchDriver::searchTrimsLowerCasesAndKeepsTheTypedKeyword()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    fx.server.page(u"/m"_s, pageOf({u"http://m.test/a.mp3"_s, u"http://m.test/b.mp3"_s}));
    f.txtSN->setCurrentText(u"  Hello  "_s);
    fx.driver.cmdGO_MouseDown(1);

    QCOMPARE(fx.requests(), QStringList({u"/m?lm=-1&word=hello&pn=0"_s}));
    QCOMPARE(fx.songs.count(), 2);
    QCOMPARE(f.txtSN->count(), 1);
    QCOMPARE(f.txtSN->itemText(0), u"  Hello  "_s);
    QCOMPARE(fx.historySaves, 1);
    QCOMPARE(f.cmdGO->text(), u"搜"_s);
    QVERIFY(f.state.stop.requested());
    QVERIFY(!f.txtInfo->isVisibleTo(&f));

    // The same keyword is not listed twice; another case is another entry. Enter on the box
    // itself searches once (not a search and then a stop).
    f.show();
    QTest::keyClick(f.txtSN, Qt::Key_Return);
    QCOMPARE(fx.requests().size(), 2);
    QCOMPARE(fx.songs.count(), 2);
    QCOMPARE(f.txtSN->count(), 1);
    f.txtSN->setCurrentText(u"hello"_s);
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(f.txtSN->count(), 2);
}

void TestSearchDriver::firstPageIsAskedForBeforeTheListIsCleared()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    fx.server.page(u"/m"_s, pageOf({u"http://m.test/a.mp3"_s, u"http://m.test/b.mp3"_s}));
    fx.songs.AppendRow(u"old"_s, u"http://m.test/old.mp3"_s);
    // The page comes in while the list is being cleared: it is read off this thread with its
    // parse, and asked for once.
    QObject::connect(f.List1->model(), &QAbstractItemModel::modelReset, &f,
                     [&fx] { QTRY_COMPARE_WITH_TIMEOUT(fx.requests().size(), 1, 5000); });
    f.txtSN->setCurrentText(u"kw"_s);
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(fx.requests(), QStringList({u"/m?lm=-1&word=kw&pn=0"_s}));
    QCOMPARE(fx.songs.count(), 2);
    const std::any reading = f.wbSong.pageReading();
    const auto* finds = std::any_cast<ResultPageFinds>(&reading);
    QVERIFY(finds);
    QCOMPARE(finds->cells, 3);
}

void TestSearchDriver::buttonPressSearchesAfterThePress()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    fx.server.page(u"/m"_s, pageOf({u"http://m.test/a.mp3"_s, u"http://m.test/b.mp3"_s}));
    f.txtSN->setCurrentText(u"kw"_s);
    f.show();
    // The press returns at once, so the button sees its release before the search runs.
    QTest::mousePress(f.cmdGO, Qt::LeftButton);
    QVERIFY(fx.requests().isEmpty());
    QCOMPARE(f.cmdGO->text(), u"搜"_s);
    QVERIFY(f.cmdGO->isDown());
    QTest::mouseRelease(f.cmdGO, Qt::LeftButton);
    QVERIFY(!f.cmdGO->isDown());
    QTRY_COMPARE(fx.songs.count(), 2);
    QCOMPARE(fx.requests(), QStringList({u"/m?lm=-1&word=kw&pn=0"_s}));
    QCOMPARE(f.cmdGO->text(), u"搜"_s);
}

void TestSearchDriver::equalsRule()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    fx.server.page(u"/m"_s, pageOf({u"http://m.test/a.mp3"_s}));
    f.txtSN->setCurrentText(u"1=New Songs"_s);
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(fx.requests().last(), u"/m?lm=-1&word=new%20songs&pn=0"_s);

    // "abc=" leaves nothing to search: no page is loaded, nothing is saved or kept.
    const qsizetype before = fx.requests().size();
    f.txtSN->setCurrentText(u"abc="_s);
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(fx.requests().size(), before);
    QCOMPARE(fx.songs.count(), 0);
    QCOMPARE(fx.historySaves, 1);
    QCOMPARE(f.txtSN->findText(u"abc="_s), -1);

    // The result text shows the keyword as searched, without the blanks after "=".
    f.txtSN->setCurrentText(u"歌手= 刘德华"_s);
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(f.txtInfo->text(), u"已搜索到1支有关\"刘德华\"的歌曲"_s);
}

void TestSearchDriver::emptyKeyword()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    fx.songs.AppendRow(u"kept"_s, u"http://k/"_s);
    f.txtSN->setCurrentText(u"   "_s);
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(fx.h.dialogs.shown.size(), 1);
    QCOMPARE(fx.h.dialogs.shown.first().text, u"歌曲或歌手名不能为空。"_s);
    QCOMPARE(fx.h.dialogs.shown.first().title, u"错误"_s);
    QCOMPARE(fx.songs.count(), 1); // nothing cleared
    QCOMPARE(f.cmdGO->text(), u"搜"_s);
    QVERIFY(f.state.stop.requested());
}

void TestSearchDriver::depthCountdownAndLimit()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    for (int page = 0; page < 3; ++page)
        fx.server.page(u"/m?lm=-1&word=kw&pn="_s + QString::number(30 * page),
                       pageOf({u"http://m.test/p%1.mp3"_s.arg(page)}));
    f.txtSN->setCurrentText(u"kw"_s);
    f.txtPgNum->setText(u"3"_s);
    QStringList shown;
    QObject::connect(f.txtPgNum, &QLineEdit::textChanged, [&](const QString& t) { shown << t; });
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(shown.mid(0, 2), QStringList({u"2"_s, u"1"_s}));
    QVERIFY(shown.contains(u"0"_s)); // the final "0" turns into "1"
    QCOMPARE(f.txtPgNum->text(), u"1"_s);
    QCOMPARE(fx.songs.count(), 3);
    QCOMPARE(fx.songs.title(2), u"3[未知,mp3,未验].http://m.test/p2.mp3"_s);
    // Each page asked for once, although the next ones travel while a page is read.
    QStringList asked = fx.requests();
    asked.sort();
    QCOMPARE(asked, QStringList({u"/m?lm=-1&word=kw&pn=0"_s, u"/m?lm=-1&word=kw&pn=30"_s,
                                 u"/m?lm=-1&word=kw&pn=60"_s}));

    // "00" stays in the box and searches one page.
    f.txtPgNum->setText(u"00"_s);
    QCOMPARE(f.txtPgNum->text(), u"00"_s);
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(fx.songs.count(), 1);
}

void TestSearchDriver::secondPressStopsAndKeepsRows()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    fx.server.page(u"/m?lm=-1&word=kw&pn=0"_s, pageOf({u"http://m.test/a.mp3"_s, u"http://m.test/b.mp3"_s}));
    fx.server.page(u"/m?lm=-1&word=kw&pn=30"_s, pageOf({u"http://m.test/c.mp3"_s}), 1500);
    fx.server.page(u"/m?lm=-1&word=kw&pn=60"_s, pageOf({u"http://m.test/d.mp3"_s}));
    f.txtSN->setCurrentText(u"kw"_s);
    f.txtPgNum->setText(u"3"_s);
    bool sawBusy = false;
    // While page 2 loads, the button is pressed again.
    QTimer::singleShot(700, &f, [&] {
        sawBusy = f.cmdGO->text() == u"停"_s;
        fx.driver.cmdGO_MouseDown(1);
    });
    fx.driver.cmdGO_MouseDown(1);
    QVERIFY(sawBusy);
    // Page 1's rows stay; page 2's walk and page 3's never happen (page 3 may have been asked for
    // ahead: that request is dropped).
    QCOMPARE(fx.songs.count(), 2);
    QCOMPARE(fx.historySaves, 1);
    QCOMPARE(fx.songs.selected(), 0);
    QCOMPARE(f.cmdGO->text(), u"搜"_s);
}

void TestSearchDriver::endOfSearchSelectsPlaysAndRefreshes()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    fx.server.page(u"/m"_s, pageOf({u"http://m.test/a.mp3"_s, u"http://m.test/b.mp3"_s}));
    f.txtSN->setCurrentText(u"kw"_s);
    f.lblPlaying->setText(u"http://m.test/b.mp3"_s);
    f.chkPlayAtOnce->setChecked(true);
    f.chkLockLyric->setChecked(true);
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(fx.songs.selected(), 1); // the song being played
    QCOMPARE(fx.plays, 1);
    QCOMPARE(fx.lyricRefreshes, 1);

    // The quiet form turns lyric search off and skips the refresh.
    fx.driver.cmdGO_MouseDown(2);
    QVERIFY(!f.chkLockLyric->isChecked());
    QCOMPARE(fx.plays, 2);
    QCOMPARE(fx.lyricRefreshes, 1);
    QCOMPARE(f.txtLyricKey->currentText(), u"kw"_s);
}

void TestSearchDriver::depthBoxKeys_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    // Any character key but a digit leaves "1", control characters too; other keys edit as usual.
    QTest::newRow("letter") << u"20"_s << 2 << int(Qt::Key_A) << u"1"_s;
    QTest::newRow("space") << u"20"_s << 2 << int(Qt::Key_Space) << u"1"_s;
    QTest::newRow("backspace") << u"20"_s << 2 << int(Qt::Key_Backspace) << u"1"_s;
    QTest::newRow("escape") << u"20"_s << 2 << int(Qt::Key_Escape) << u"1"_s;
    QTest::newRow("digit") << u"1"_s << 1 << int(Qt::Key_5) << u"15"_s;
    QTest::newRow("delete") << u"20"_s << 1 << int(Qt::Key_Delete) << u"2"_s;
    QTest::newRow("arrow") << u"20"_s << 2 << int(Qt::Key_Left) << u"20"_s;
}

void TestSearchDriver::depthBoxKeys()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(int, key);
    QFETCH(QString, after);
    Fixture fx;
    MainForm& f = *fx.h.form;
    f.show();
    QLineEdit* box = f.txtPgNum;
    box->setFocus();
    box->setText(before);
    box->setCursorPosition(cursor);
    QTest::keyClick(box, Qt::Key(key));
    QCOMPARE(box->text(), after);
}

void TestSearchDriver::depthBoxRules()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    f.show();
    QLineEdit* box = f.txtPgNum;
    box->setFocus();
    box->clear();
    QCOMPARE(box->text(), u"1"_s); // empty becomes "1"
    box->setText(u"0"_s);
    QCOMPARE(box->text(), u"1"_s);
    QVERIFY(fx.h.dialogs.shown.isEmpty());

    box->selectAll();
    QTest::keyClicks(box, u"25"_s);
    QCOMPARE(box->text(), u"20"_s);
    QCOMPARE(fx.h.dialogs.shown.size(), 1);
    QCOMPARE(fx.h.dialogs.shown.first().text, u"搜索深度1-20,默认1"_s);
}

void TestSearchDriver::keywordAndStatusBoxHandlers()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    f.show();
    QLineEdit* keyword = f.txtSN->lineEdit();
    f.txtLyricKey->setCurrentText(u"歌词词"_s);
    f.txtSN->setCurrentText(u"other"_s);
    QTest::keyClick(keyword, Qt::Key_F1);
    QCOMPARE(f.txtSN->currentText(), u"歌词词"_s);
    f.txtSN->setCurrentText(u"other"_s);
    QTest::mouseDClick(keyword, Qt::LeftButton);
    QCOMPARE(f.txtSN->currentText(), u"歌词词"_s);

    // Choosing a keyword from the list sets both tooltips and searches.
    fx.server.page(u"/m"_s, pageOf({u"http://m.test/a.mp3"_s}));
    f.txtSN->addItem(u"chosen"_s);
    f.txtSN->setCurrentIndex(0);
    emit f.txtSN->activated(0);
    QCOMPARE(f.txtSN->toolTip(), u"按F1键以 \"chosen\" 为关键字搜索歌词"_s);
    QCOMPARE(f.txtLyricKey->toolTip(), u"按F1键以关键词chosen搜索歌词"_s);
    QCOMPARE(fx.requests().last(), u"/m?lm=-1&word=chosen&pn=0"_s);

    // Any character typed into the status box asks a search to stop; Esc too; a double-click hides it.
    f.state.stop.clear();
    f.txtInfo->show();
    QTest::keyClick(f.txtInfo, Qt::Key_X);
    QVERIFY(f.state.stop.requested());
    f.state.stop.clear();
    QTest::keyClick(f.txtInfo, Qt::Key_Escape);
    QVERIFY(f.state.stop.requested());
    QTest::mouseDClick(f.txtInfo, Qt::LeftButton);
    QVERIFY(f.txtInfo->isHidden());
}

void TestSearchDriver::formatChoiceStopsARunningSearch()
{
    Fixture fx;
    MainForm& f = *fx.h.form;
    fx.server.page(u"/m?lm=-1&word=kw&pn=0"_s, pageOf({u"http://m.test/a.mp3"_s}));
    fx.server.page(u"/m?lm=-1&word=kw&pn=30"_s, pageOf({u"http://m.test/b.mp3"_s}), 1200);
    f.txtSN->setCurrentText(u"kw"_s);
    f.txtPgNum->setText(u"2"_s);
    QTimer::singleShot(500, &f, [&] { emit f.cmbFormat->activated(0); });
    fx.driver.cmdGO_MouseDown(1);
    QCOMPARE(fx.songs.count(), 1);
    QCOMPARE(fx.historySaves, 1);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestSearchDriver test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_searchdriver.moc"
