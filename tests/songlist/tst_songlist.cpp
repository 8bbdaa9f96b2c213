// The song list model on a main window: rows and addresses, the capacity, selection handling,
// locating the playing row, the command bar's placement and the status labels.
#include "playharness.h"
#include "songlist/songlist.h"
#include "support/formharness.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

class TestSongList : public QObject
{
    Q_OBJECT
private slots:
    void appendRemoveAndCapacity();
    void longTitleWidensTheList();
    void selectionDerivesTheLyricKey();
    void locatePlayingRow_data();
    void locatePlayingRow();
    void commandBarPlacement_data();
    void commandBarPlacement();
    void rightClickWithoutSelectionLocates();
    void commandsFollowTheHighlight_data();
    void commandsFollowTheHighlight();
    void statusLabels();
};

void TestSongList::appendRemoveAndCapacity()
{
    FormHarness h;
    SongList songs(*h.form);
    for (int i = 0; i < MainState::SongSlots; ++i)
        QVERIFY(songs.AppendRow(u"t%1"_s.arg(i), u"http://u/%1"_s.arg(i)));
    QVERIFY(!songs.AppendRow(u"one too many"_s, u"http://u/x"_s));
    QCOMPARE(songs.count(), 701);
    QCOMPARE(songs.selected(), -1); // appending selects nothing

    songs.RemoveRow(1);
    QCOMPARE(songs.count(), 700);
    QCOMPARE(songs.title(1), u"t2"_s);
    QCOMPARE(songs.url(1), u"http://u/2"_s);
    QCOMPARE(songs.url(699), u"http://u/700"_s);
    QCOMPARE(songs.url(700), u"http://u/700"_s); // the last old entry keeps its value

    songs.clear();
    QCOMPARE(songs.count(), 0);
    QCOMPARE(songs.url(5), u"http://u/6"_s); // addresses are not cleared
    QVERIFY(!songs.list1OK());
}

// The list measures each row's text once; a long title must still widen the list's scroll
// range, as it would if every row were measured at each layout.
void TestSongList::longTitleWidensTheList()
{
    FormHarness h;
    SongList songs(*h.form);
    QListWidget& list = *h.form->List1;
    const QString longTitle = u"1.周小岚 - 月光河 (一首名字很长很长的歌，长得超出列表的宽度) live 2026"_s;
    QVERIFY(songs.AppendRow(longTitle, u"http://u/1"_s));
    QVERIFY(songs.AppendRow(u"2.短"_s, u"http://u/2"_s));
    list.doItemsLayout();
    const int contentWidth = list.horizontalScrollBar()->maximum() + list.viewport()->width();
    QVERIFY2(list.fontMetrics().horizontalAdvance(longTitle) > list.viewport()->width(), "title too short");
    QCOMPARE_GE(contentWidth, list.fontMetrics().horizontalAdvance(longTitle));
    QCOMPARE_GE(list.visualItemRect(list.item(0)).width(), list.fontMetrics().horizontalAdvance(longTitle));
}

void TestSongList::selectionDerivesTheLyricKey()
{
    FormHarness h;
    MainForm& f = *h.form;
    SongList songs(f);
    songs.AppendRow(u"1[3.5M,mp3,未验].歌手甲 新歌"_s, u"http://m/a.mp3"_s);
    songs.AppendRow(u"2[1M,mp3,未验].Blue  Sky!"_s, u"http://m/b.mp3"_s);
    f.txtSN->setCurrentText(u"歌手甲"_s);
    f.Frame2->show();
    songs.select(0);
    QCOMPARE(f.Label2->text(), u"http://m/a.mp3"_s);
    QCOMPARE(f.txtLyricKey->currentText(), u"歌手甲 新歌"_s);
    QCOMPARE(f.txtSN->toolTip(), u"按F1键以 \"歌手甲 新歌\" 为关键字搜索歌词"_s);
    QVERIFY(!f.Frame2->isVisibleTo(&f));

    songs.select(1);
    QCOMPARE(f.txtLyricKey->currentText(), u"Blue Sky"_s);
    QCOMPARE(f.List1->toolTip(), u"Blue Sky "_s); // the tooltip keeps the blanks the box loses
}

void TestSongList::locatePlayingRow_data()
{
    QTest::addColumn<int>("shownColour");
    QTest::addColumn<QString>("nowPlayingKey");
    QTest::addColumn<bool>("historyLoaded");
    QTest::addColumn<int>("selected");
    const QString url = u"http://m/b.mp3"_s;
    QTest::newRow("same colour: only the shown rows") << int(SongList::Red) << url + u",255"_s << false << 1;
    QTest::newRow("green song on a gray list") << int(SongList::Gray) << url + u",32768"_s << false << 1;
    QTest::newRow("red song on a gray list") << int(SongList::Gray) << url + u",255"_s << true << 1;
    QTest::newRow("comma in the address") << int(SongList::Red) << u"http://m/x,y.mp3,255"_s << true << 1;
    QTest::newRow("no key") << int(SongList::Red) << QString() << false << -1;
    QTest::newRow("key without comma") << int(SongList::Red) << url << false << -1;
}

void TestSongList::locatePlayingRow()
{
    QFETCH(int, shownColour);
    QFETCH(QString, nowPlayingKey);
    QFETCH(bool, historyLoaded);
    QFETCH(int, selected);
    FormHarness h;
    MainForm& f = *h.form;
    SongList songs(f);
    bool loaded = false;
    QObject::connect(&songs, &SongList::historyRequested, [&] { loaded = true; });
    songs.AppendRow(u"a"_s, u"http://m/a.mp3"_s);
    songs.AppendRow(u"b"_s, u"http://m/b.mp3"_s);
    songs.setColour(shownColour);
    f.state.nowPlayingKey = nowPlayingKey;
    f.lblPlaying->setText(u"http://m/b.mp3"_s);
    songs.LocatePlayingRow();
    QCOMPARE(loaded, historyLoaded);
    QCOMPARE(songs.selected(), selected);
}

void TestSongList::commandBarPlacement_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("bar");
    // In twips: left = x - 150, top = y + 570; top stops at 2200, a left past 3500 becomes 3350.
    QTest::newRow("inside") << QPoint(30, 20) << QPoint((450 - 150) / 15, (300 + 570) / 15);
    QTest::newRow("low in the list") << QPoint(30, 200) << QPoint(300 / 15, 2200 / 15);
    QTest::newRow("far right") << QPoint(250, 20) << QPoint(3350 / 15, 870 / 15);
    QTest::newRow("just below the right limit") << QPoint(243, 20) << QPoint((3645 - 150) / 15, 870 / 15);
}

void TestSongList::commandBarPlacement()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, bar);
    FormHarness h;
    MainForm& f = *h.form;
    SongList songs(f);
    for (int i = 0; i < 20; ++i)
        songs.AppendRow(u"row %1"_s.arg(i), u"http://m/%1.mp3"_s.arg(i));
    f.show();
    songs.select(2);
    QTest::mouseClick(f.List1->viewport(), Qt::RightButton, {}, press);
    QVERIFY(f.picBtnBar->isVisible());
    QCOMPARE(f.picBtnBar->pos(), bar);
    QCOMPARE(songs.selected(), 2); // a right click leaves the selection alone

    QTest::mouseClick(f.List1->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QVERIFY(!f.picBtnBar->isVisible());
}

void TestSongList::rightClickWithoutSelectionLocates()
{
    FormHarness h;
    MainForm& f = *h.form;
    SongList songs(f);
    int loads = 0;
    QObject::connect(&songs, &SongList::historyRequested, [&] { ++loads; });
    songs.AppendRow(u"a"_s, u"http://m/a.mp3"_s);
    f.state.nowPlayingKey = u"http://m/a.mp3,255"_s;
    f.lblPlaying->setText(u"http://m/a.mp3"_s);
    f.show();
    QTest::mouseClick(f.List1->viewport(), Qt::RightButton, {}, QPoint(10, 5));
    QVERIFY(!f.picBtnBar->isVisible());
    QCOMPARE(loads, 1); // a red song on the gray list: the history list comes back first
    QCOMPARE(songs.selected(), 0);
}

namespace {

// What is done to a list of three rows, the second of them the playing song.
enum class Act
{
    TabIn,          // the focus comes into the list with Tab
    TabInThenClick, // ... and then a left click on the third row
    ClickBelowRows, // a left click on the empty area under the last row
    RemoveSelected, // RemoveRow of the selected row
    LocateSelected  // LocatePlayingRow while the playing row is selected already
};

// Moves the focus into `target` with a Tab pressed in the widget before it in the tab order.
void tabInto(QWidget* target)
{
    QWidget* before = target->previousInFocusChain();
    while (before != target &&
           !((before->focusPolicy() & Qt::TabFocus) && before->isVisible() && before->isEnabled()))
        before = before->previousInFocusChain();
    QVERIFY(before != target);
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), target);
}

} // namespace

void TestSongList::commandsFollowTheHighlight_data()
{
    QTest::addColumn<int>("act");
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<bool>("handled");   // the selection handling ran
    QTest::addColumn<int>("locates");    // LocatePlayingRow runs, seen as history loads
    QTest::addColumn<QString>("played"); // what P plays afterwards; empty: nothing
    QTest::newRow("tab into a cleared list") << int(Act::TabIn) << -1 << -1 << false << 0 << QString();
    QTest::newRow("tab in, then the first press locates")
        << int(Act::TabInThenClick) << -1 << 2 << true << 1 << u"http://m/c.mp3"_s;
    QTest::newRow("click below the rows keeps the highlight")
        << int(Act::ClickBelowRows) << 0 << 0 << false << 0 << u"http://m/a.mp3"_s;
    QTest::newRow("remove the selected row")
        << int(Act::RemoveSelected) << 1 << -1 << false << 0 << QString();
    QTest::newRow("locate the selected row")
        << int(Act::LocateSelected) << 1 << 1 << true << 1 << u"http://m/b.mp3"_s;
}

// The commands act on the row the list highlights and on no other; selecting runs the handling,
// nothing else does.
void TestSongList::commandsFollowTheHighlight()
{
    QFETCH(int, act);
    QFETCH(int, selectedBefore);
    QFETCH(int, selectedAfter);
    QFETCH(bool, handled);
    QFETCH(int, locates);
    QFETCH(QString, played);
    PlayHarness h;
    MainForm& f = *h.form;
    SongList& songs = *h.songs;
    int historyLoads = 0;
    QObject::connect(&songs, &SongList::historyRequested, [&] { ++historyLoads; });
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    h.setRows({{u"1[3M,mp3,未验].甲"_s, u"http://m/a.mp3"_s},
               {u"2[4M,mp3,未验].乙"_s, u"http://m/b.mp3"_s},
               {u"3[5M,mp3,未验].丙"_s, u"http://m/c.mp3"_s}},
              SongList::Gray, selectedBefore);
    // A red song on the gray list: every LocatePlayingRow asks for the history list.
    const QString playingKey = u"http://m/b.mp3,255"_s;
    f.state.nowPlayingKey = playingKey;
    f.lblPlaying->setText(u"http://m/b.mp3"_s);
    // Marks that only the selection handling removes.
    f.txtLyricKey->setCurrentText(u"hand edit"_s);
    f.Frame2->show();

    QListWidget& list = *f.List1;
    switch (Act(act)) {
    case Act::TabIn:
        tabInto(&list);
        break;
    case Act::TabInThenClick:
        tabInto(&list);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(2)).center());
        break;
    case Act::ClickBelowRows: {
        const QRect last = list.visualItemRect(list.item(2));
        const QPoint below(last.center().x(), last.bottom() + 20);
        QVERIFY(list.viewport()->rect().contains(below));
        QVERIFY(!list.indexAt(below).isValid());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, below);
        break;
    }
    case Act::RemoveSelected:
        songs.RemoveRow(songs.selected());
        break;
    case Act::LocateSelected:
        songs.LocatePlayingRow();
        break;
    }

    QCOMPARE(songs.selected(), selectedAfter);
    QCOMPARE(list.selectedItems().size(), selectedAfter >= 0 ? 1 : 0);
    QCOMPARE(songs.list1OK(), selectedAfter >= 0);
    QCOMPARE(f.txtLyricKey->currentText() != u"hand edit"_s, handled);
    QCOMPARE(f.Frame2->isHidden(), handled);
    QCOMPARE(historyLoads, locates);

    QTest::keyClick(&list, Qt::Key_P);
    const QString key = f.state.nowPlayingKey;
    QCOMPARE(key == playingKey ? QString() : key.section(u',', 0, 0), played);
}

void TestSongList::statusLabels()
{
    FormHarness h;
    MainForm& f = *h.form;
    SongList songs(f);
    f.show();
    f.lblPlaying->setText(u"http://m/playing.mp3"_s);
    f.Label2->setText(u"http://m/selected.mp3"_s);

    QTest::mouseDClick(f.Label1, Qt::LeftButton);
    QCOMPARE(h.dialogs.shown.size(), 1);
    QCOMPARE(h.dialogs.shown.first().text, u"本歌曲的URL已被复制到剪贴板"_s);
    QCOMPARE(h.dialogs.shown.first().title, u"复制歌曲URL"_s);
    QTest::mouseDClick(f.Label2, Qt::LeftButton);
    QCOMPARE(h.clipboard.texts, QStringList({u"http://m/playing.mp3"_s, u"http://m/selected.mp3"_s}));
    QVERIFY(f.Frame2->isVisible());

    // Only the right button with Alt alone shows the playing line.
    QTest::mouseClick(f.Label3, Qt::RightButton, Qt::AltModifier | Qt::ShiftModifier);
    QVERIFY(!f.lblPlaying->isVisible());
    QTest::mouseClick(f.Label3, Qt::LeftButton, Qt::AltModifier);
    QVERIFY(!f.lblPlaying->isVisible());
    QTest::mouseClick(f.Label3, Qt::RightButton, Qt::AltModifier);
    QVERIFY(f.lblPlaying->isVisible());
    QVERIFY(f.Label1->isVisible());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestSongList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_songlist.moc"
