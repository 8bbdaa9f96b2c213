// The song list's key handler: the order of its tests, the help, deleting with the playing-row
// refusal and the renumbering, and renaming on a green list with its notice reaching the service.
#include "browser/browserwait.h"
#include "playharness.h"
#include "support/httpget.h"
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

using Rows = QList<QPair<QString, QString>>;

// keysInTheirOrder checks after every key that these rows are still unchanged.
const Rows ThreeRows = {{u"1[3M,mp3,未验].甲"_s, u"http://h/1.mp3"_s},
                        {u"2[4M,mp3,未验].乙"_s, u"http://h/2.mp3"_s},
                        {u"3[5M,mp3,未验].丙"_s, u"http://h/3.mp3"_s}};

// Title and address of each row in order, so whole lists compare in one step.
Rows rowsOf(const SongList& songs)
{
    Rows rows;
    for (int row = 0; row < songs.count(); ++row)
        rows.append({songs.title(row), songs.url(row)});
    return rows;
}

// Titles of the boxes shown, in order; the help box's title is empty.
QStringList boxTitles(const RecordingDialogs& dialogs)
{
    QStringList titles;
    for (const auto& shown : dialogs.shown)
        titles << shown.title;
    return titles;
}

} // namespace

class TestListCommands : public QObject
{
    Q_OBJECT
private slots:
    void keysInTheirOrder_data();
    void keysInTheirOrder();
    void helpText();
    void deleteRenumbersAndSelectsTheFirstRow();
    void deleteRefusesThePlayingSong();
    void deleteTheOnlyRow();
    void renameSendsTheNoticeToTheService();
};

void TestListCommands::keysInTheirOrder_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("colour");
    QTest::addColumn<bool>("rowSelected");
    // The one effect a key may have; every other effect is checked to be absent.
    QTest::addColumn<QString>("effect");   // play, help, delete, rename, collect, stop, or none
    // The mask downloadRequested must carry: Shift 1, Ctrl 2, Alt 4.
    QTest::addColumn<int>("downloadMask"); // -1: no download

    const int none = Qt::NoModifier;
    const int gray = SongList::Gray, red = SongList::Red, green = SongList::Green;
    // Esc stops even with no row selected; every other key here needs a row.
    QTest::newRow("Esc stops with no row selected")
        << int(Qt::Key_Escape) << none << gray << false << u"stop"_s << -1;
    QTest::newRow("Esc with a row") << int(Qt::Key_Escape) << none << red << true << u"stop"_s << -1;
    QTest::newRow("F1 needs a row") << int(Qt::Key_F1) << none << gray << false << u"none"_s << -1;
    QTest::newRow("F1") << int(Qt::Key_F1) << none << gray << true << u"help"_s << -1;
    QTest::newRow("Enter plays") << int(Qt::Key_Return) << none << gray << true << u"play"_s << -1;
    QTest::newRow("Ctrl+P plays") << int(Qt::Key_P) << int(Qt::ControlModifier) << green << true << u"play"_s
                                  << -1;
    QTest::newRow("P needs a row") << int(Qt::Key_P) << none << gray << false << u"none"_s << -1;
    // D only emits downloadRequested with its mask; Ctrl with Alt gives 6, and no box appears.
    QTest::newRow("D hands its modifiers on")
        << int(Qt::Key_D) << int(Qt::ControlModifier | Qt::AltModifier) << gray << true << u"none"_s << 6;
    QTest::newRow("Shift+D") << int(Qt::Key_D) << int(Qt::ShiftModifier) << green << true << u"none"_s << 1;
    QTest::newRow("D needs a row") << int(Qt::Key_D) << none << gray << false << u"none"_s << -1;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << none << gray << true << u"delete"_s << -1;
    QTest::newRow("Ctrl+K") << int(Qt::Key_K) << int(Qt::ControlModifier) << green << true << u"delete"_s
                            << -1;
    // M renames on green lists only; C collects on gray and red lists only.
    QTest::newRow("M on green renames") << int(Qt::Key_M) << none << green << true << u"rename"_s << -1;
    QTest::newRow("M on gray does nothing") << int(Qt::Key_M) << none << gray << true << u"none"_s << -1;
    QTest::newRow("Ctrl+M on red does nothing")
        << int(Qt::Key_M) << int(Qt::ControlModifier) << red << true << u"none"_s << -1;
    QTest::newRow("C on gray collects") << int(Qt::Key_C) << none << gray << true << u"collect"_s << -1;
    QTest::newRow("Alt+C on red collects")
        << int(Qt::Key_C) << int(Qt::AltModifier) << red << true << u"collect"_s << -1;
    QTest::newRow("C on green does nothing") << int(Qt::Key_C) << none << green << true << u"none"_s << -1;
    QTest::newRow("C needs a row") << int(Qt::Key_C) << none << gray << false << u"none"_s << -1;
    // Any other key still hides the button bar.
    QTest::newRow("another key only hides the bar")
        << int(Qt::Key_X) << none << gray << true << u"none"_s << -1;
}

void TestListCommands::keysInTheirOrder()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, colour);
    QFETCH(bool, rowSelected);
    QFETCH(QString, effect);
    QFETCH(int, downloadMask);

    PlayHarness h;
    MainForm& f = *h.form;
    QList<int> downloads;
    // Records the mask of each downloadRequested.
    QObject::connect(h.commands.get(), &ListCommands::downloadRequested,
                     [&](int shift) { downloads << shift; });
    // Row 1 selected, or none.
    h.setRows(ThreeRows, colour, rowSelected ? 1 : -1);
    const QString playingBefore = f.lblPlaying->text();
    f.state.stop.clear(); // a search is running
    f.picBtnBar->show();
    // Every box is answered with Cancel, so nothing is changed by a command that asks.
    for (int i = 0; i < 3; ++i) {
        h.dialogs.answers.enqueue(Dialogs::Answer::Cancel);
        h.dialogs.inputs.enqueue(QString());
    }

    QTest::keyClick(f.List1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QVERIFY(f.picBtnBar->isHidden());
    // Only Esc requests the stop.
    QCOMPARE(f.state.stop.requested(), effect == u"stop");
    // Playing puts row 1's address in lblPlaying.
    QCOMPARE(f.lblPlaying->text(), effect == u"play" ? u"http://h/2.mp3"_s : playingBefore);
    QCOMPARE(downloads, downloadMask < 0 ? QList<int>() : QList<int>{downloadMask});
    // The box expected: help's untitled one, or the first box of the command that asks, which the
    // queued Cancel ends.
    QStringList expectedBoxes;
    if (effect == u"help")
        expectedBoxes << QString();
    else if (effect == u"delete")
        expectedBoxes << u"删除"_s;
    else if (effect == u"rename")
        expectedBoxes << u"改歌名"_s;
    else if (effect == u"collect")
        expectedBoxes << u"收藏歌曲"_s;
    QCOMPARE(boxTitles(h.dialogs), expectedBoxes);
    // Cancel left every row as it was.
    QCOMPARE(rowsOf(*h.songs), ThreeRows);
}

void TestListCommands::helpText()
{
    PlayHarness h;
    h.setRows(ThreeRows, SongList::Gray, 0);
    // Called with ListCommands' own key code and no modifiers.
    h.commands->List1_KeyDown(ListCommands::F1, 0);
    QCOMPARE(h.dialogs.shown.size(), 1);
    QCOMPARE(h.dialogs.shown[0].buttons, Dialogs::Buttons::Ok);
    // The shortcuts are listed one per line, separated by "\r".
    QCOMPARE(h.dialogs.shown[0].text,
             u"快捷键帮助：\r\r1.Ctrl+C/C=收藏(灰色歌单有效)\r2.D=下载\r3.Ctrl+D=直接下载所选歌曲\r"
             "4.Alt+D=直接下载在播歌曲\r5.Delete/Ctrl+K/K=删除\r6.Ctrl+M/M=修改(绿色歌单有效)\r"
             "7.鼠标右击选中在播歌曲位置\r8.Ctrl+P/P/回车/双击=播放"_s);
}

void TestListCommands::deleteRenumbersAndSelectsTheFirstRow()
{
    PlayHarness h;
    MainForm& f = *h.form;
    // Red list, row 1 selected.
    h.setRows(ThreeRows, SongList::Red, 1);

    // Cancel keeps everything.
    h.dialogs.answers.enqueue(Dialogs::Answer::Cancel);
    // K alone deletes, after an OkCancel question naming the full title.
    QTest::keyClick(f.List1, Qt::Key_K);
    QCOMPARE(h.dialogs.shown.size(), 1);
    QCOMPARE(h.dialogs.shown[0].text, u"确实要删掉《2[4M,mp3,未验].乙》吗?"_s);
    QCOMPARE(h.dialogs.shown[0].buttons, Dialogs::Buttons::OkCancel);
    QCOMPARE(rowsOf(*h.songs), ThreeRows);
    QCOMPARE(h.songs->selected(), 1);

    // No answer is queued here and the row is deleted, so an unqueued answer lets the deletion go
    // on.
    QTest::keyClick(f.List1, Qt::Key_Delete);
    // The row after the deleted one is renumbered from 3 to 2, its new position plus one.
    QCOMPARE(rowsOf(*h.songs), Rows({{u"1[3M,mp3,未验].甲"_s, u"http://h/1.mp3"_s},
                                     {u"2[5M,mp3,未验].丙"_s, u"http://h/3.mp3"_s}}));
    QCOMPARE(f.state.arrSongUrl.at(2), u"http://h/3.mp3"_s); // the last old address stays behind
    // After a deletion row 0 is selected.
    QCOMPARE(h.songs->selected(), 0);
    QCOMPARE(f.txtLyricKey->currentText(), u"甲"_s); // the selection handling ran for row 0
    QCOMPARE(f.Label2->text(), u"http://h/1.mp3"_s);

    // Titles are renumbered from their first "["; titles without one stay; row 0 stays selected.
    h.setRows({{u"1.Tunoka欢迎您！请点击上面的\"搜歌\"按钮"_s, u"http://127.0.0.1/corvane/"_s},
               {u"9[1M,mp3,未验].走"_s, u"http://h/9.mp3"_s},
               {u"5[1M,mp3,未验].歌乙"_s, u"http://h/5.mp3"_s},
               {u"7[2M,wma,未验].歌 [Live]"_s, u"http://h/7.wma"_s},
               {u"歌单里的歌"_s, u"http://h/x.mp3"_s}},
              SongList::Gray, 1);
    f.picBtnBar->show();
    // The cmdKill button deletes like the keys and hides the bar; again no answer is queued.
    QTest::mouseClick(f.cmdKill, Qt::LeftButton);
    QVERIFY(f.picBtnBar->isHidden());
    // Each number becomes the row's position plus one; only the part before the first "[" changes,
    // so "[Live]" stays, and rows with no "[" keep their titles.
    QCOMPARE(rowsOf(*h.songs),
             Rows({{u"1.Tunoka欢迎您！请点击上面的\"搜歌\"按钮"_s, u"http://127.0.0.1/corvane/"_s},
                   {u"2[1M,mp3,未验].歌乙"_s, u"http://h/5.mp3"_s},
                   {u"3[2M,wma,未验].歌 [Live]"_s, u"http://h/7.wma"_s},
                   {u"歌单里的歌"_s, u"http://h/x.mp3"_s}}));
    QCOMPARE(h.songs->selected(), 0);
    // The list's colour is unchanged.
    QCOMPARE(h.songs->colour(), int(SongList::Gray));
}

void TestListCommands::deleteRefusesThePlayingSong()
{
    PlayHarness h;
    MainForm& f = *h.form;
    // The second and third rows hold the same address; the second one is playing.
    h.setRows({ThreeRows[0], ThreeRows[1], {u"3[5M,mp3,未验].乙 again"_s, u"http://h/2.mp3"_s}},
              SongList::Gray, 1);
    // Plays row 1.
    h.playback->PlaySelectedRow();
    const Rows before = rowsOf(*h.songs);
    // Both rows are refused: the refusal goes by address, so the row sharing the playing address
    // is kept too.
    for (int row : {1, 2}) {
        h.dialogs.shown.clear();
        h.songs->select(row);
        QTest::keyClick(f.List1, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(h.dialogs.shown.size(), 1);
        QCOMPARE(h.dialogs.shown[0].text, u"该歌正在播放，不能被删除!"_s);
        QCOMPARE(h.dialogs.shown[0].buttons, Dialogs::Buttons::Ok);
        QCOMPARE(rowsOf(*h.songs), before);
        // The refusal keeps the selection.
        QCOMPARE(h.songs->selected(), row);
    }
}

void TestListCommands::deleteTheOnlyRow()
{
    PlayHarness h;
    MainForm& f = *h.form;
    h.network.online = false; // the network check tells, then the row goes all the same
    h.setRows({ThreeRows[0]}, SongList::Gray, 0);
    QTest::keyClick(f.List1, Qt::Key_Delete);
    // The delete question first, then the untitled box of the network check.
    QCOMPARE(boxTitles(h.dialogs), QStringList({u"删除"_s, QString()}));
    QCOMPARE(h.dialogs.shown[1].text, u"网络不通,Tunoka1.067β终止运行"_s);
    QCOMPARE(h.songs->count(), 0);
    // No rows left, no selection.
    QCOMPARE(h.songs->selected(), -1);
    // With no rows left only Esc does anything.
    h.dialogs.shown.clear();
    QTest::keyClick(f.List1, Qt::Key_F1);
    QVERIFY(h.dialogs.shown.isEmpty());
}

void TestListCommands::renameSendsTheNoticeToTheService()
{
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    PlayHarness h(service.serviceBase());
    MainForm& f = *h.form;
    f.state.myID = u"-9"_s;
    f.move(40, 30);
    const QString urlA = u"http://127.0.0.1:9/media/a.mp3?id=1&k=v"_s;
    // Lower-case and percent-encoded; its decoded file name is what the box proposes for the
    // typed-address row.
    const QString urlB = u"http://127.0.0.1:9/media/%e6%9e%97/%e6%99%b4%e5%a4%a9.mp3"_s;
    // Another client collected song A under its old name.
    QCOMPARE(httpGet(QUrl(service.serviceBase() + u"checkReg.asp?act=7&cid=5&url="_s + urlA +
                          u"&songname=旧名&txtSn=旧名"_s))
                 .status,
             200);
    // Renames stored by the service, oldest first.
    auto renames = [&] {
        return service.query(u"SELECT cid, url, name FROM renames ORDER BY id"_s);
    };
    // The first title holds two "]." marks.
    h.setRows({{u"1[3M,mp3,有效].旧名].附注"_s, urlA},
               {u"现在播放未知歌名,改名选中本条按M键"_s, urlB},
               {u"歌单里的歌"_s, u"http://h/x.mp3"_s}},
              SongList::Green, 0);

    // The box proposes the name up to a second "]." and stands at its place.
    h.dialogs.inputs.enqueue(u"新名 & 副歌"_s);
    QTest::keyClick(f.List1, Qt::Key_M);
    QCOMPARE(h.dialogs.inputBoxes.size(), 1);
    QCOMPARE(h.dialogs.inputBoxes[0].prompt, u"将正确的歌名输入下述文本框内后按确定."_s);
    QCOMPARE(h.dialogs.inputBoxes[0].title, u"改歌名"_s);
    QCOMPARE(h.dialogs.inputBoxes[0].defaultText, u"旧名"_s);
    // The box stands at the form's (40, 30) plus (100, 162).
    QCOMPARE(h.dialogs.inputBoxes[0].position, std::optional<QPoint>(QPoint(40 + 100, 30 + 162)));
    // The new name replaces everything after the first "].", "].附注" included; the number prefix
    // stays.
    QCOMPARE(h.songs->title(0), u"1[3M,mp3,有效].新名 & 副歌"_s);
    QCOMPARE(h.songs->url(0), urlA);
    QCOMPARE(h.songs->selected(), 0);
    // Waits for the hidden browser before reading the service's tables.
    waitForReady(f.wbSong);
    // The name's "&" splits the notice's query; the service reads it whole all the same.
    QCOMPARE(renames(), QList<QVariantList>({{u"-9"_s, urlA, u"新名 & 副歌"_s}}));
    // The favourite stored for urlA by the other client, whose cid 5 differs from -9, now carries
    // the new name.
    QCOMPARE(service.query(u"SELECT name FROM favourites WHERE url = ?"_s, {urlA}),
             QList<QVariantList>({{u"新名 & 副歌"_s}}));

    // An empty answer (or Cancel) changes nothing and sends nothing.
    h.dialogs.inputs.enqueue(QString());
    // ListCommands' own key code, called directly.
    h.commands->List1_KeyDown(ListCommands::M, 0);
    QCOMPARE(h.songs->title(0), u"1[3M,mp3,有效].新名 & 副歌"_s);
    // The hidden browser is still complete from the earlier request: it was not sent again.
    QCOMPARE(f.wbSong.ReadyState(), int(Browser::ReadyComplete));
    QCOMPARE(renames().size(), 1);

    // The typed-address row proposes its address's file name; the answer becomes the title.
    h.songs->select(1);
    h.dialogs.inputs.enqueue(u"林夏 - 晴天"_s);
    f.picBtnBar->show();
    // The cmdMod button renames like M and hides the bar.
    QTest::mouseClick(f.cmdMod, Qt::LeftButton);
    QVERIFY(f.picBtnBar->isHidden());
    QCOMPARE(h.dialogs.inputBoxes.last().defaultText, u"晴天"_s);
    // This row has no prefix, so the answer becomes its whole title.
    QCOMPARE(h.songs->title(1), u"林夏 - 晴天"_s);
    QCOMPARE(h.songs->selected(), 1);
    waitForReady(f.wbSong);
    QCOMPARE(renames().size(), 2);
    QCOMPARE(renames().last().value(2).toString(), u"林夏 - 晴天"_s);

    // Another title without "]." is proposed whole.
    h.songs->select(2);
    // An empty answer; only the proposal is checked.
    h.dialogs.inputs.enqueue(QString());
    h.commands->List1_KeyDown(ListCommands::M, 0);
    QCOMPARE(h.dialogs.inputBoxes.last().defaultText, u"歌单里的歌"_s);
}

QTEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
