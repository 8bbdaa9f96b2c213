// Song list files: what is written, what is read back, the dialogs, the history file, and failures.
#include "platform/gbktext.h"
#include "songlist/listfiles.h"
#include "songlist/songlist.h"
#include "support/fakes.h"
#include "support/formharness.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

// A main window with its song list and the list files over a data folder of the test's own.
struct Fixture
{
    // The members are built in the order they are declared. The temporary folder comes first so
    // its path exists, and the harness comes before the list because the list is built on the
    // harness's form.
    QTemporaryDir dir;
    FormHarness harness;
    FakeClock clock;
    RecordingTextEditor editor;
    SongList list{*harness.form};
    // This pointer is declared last, so it is destroyed first, before the list, editor, clock and
    // dialogs that it was given.
    std::unique_ptr<ListFiles> files;

    // An empty argument makes the data folder "data" inside the temporary folder. That folder is
    // not created here; the history tests expect it to appear on the first save.
    explicit Fixture(const QString& dataFolder = QString())
    {
        files = std::make_unique<ListFiles>(list, *harness.form, harness.dialogs, editor, clock,
                                            dataFolder.isEmpty() ? dir.path() + u"/data"_s : dataFolder);
    }
    // Each name queued in fileNames answers one file dialog, and an empty queue acts as a
    // cancelled dialog. proposedNames, filters and shown record what the code under test asked the
    // dialogs to do.
    ScriptedDialogs& dialogs() { return harness.dialogs; }
    QString path(const QString& name) const { return dir.path() + u'/' + name; }

    // Clears the list before appending, so the list holds exactly these rows in this order.
    void fill(const QList<QPair<QString, QString>>& rows)
    {
        list.clear();
        for (const auto& [title, url] : rows)
            QVERIFY(list.AppendRow(title, url));
    }
    QList<QPair<QString, QString>> rows() const
    {
        QList<QPair<QString, QString>> out;
        for (int row = 0; row < list.count(); ++row)
            out.append({list.title(row), list.url(row)});
        return out;
    }
    // Queues the name before the call, so the dialog-mode load picks this file without user input.
    void load(const QString& file)
    {
        dialogs().fileNames.enqueue(file);
        files->LoadSongList(false);
    }
};

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// bytes.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only if every byte is written, not just if the file opens.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

using Rows = QList<QPair<QString, QString>>;

} // namespace

// Lets Rows be used as a QTest data column in the loading and malformedPlaylist tables.
Q_DECLARE_METATYPE(Rows)

class TestListFiles : public QObject
{
    Q_OBJECT
private slots:
    void fullListSurvivesSaveAndLoad();
    void historyRoundTrip();
    void bytesAreGbkLinesWithCrLf();
    void proposedName_data();
    void proposedName();
    void saveDialogProposesTheName();
    void nothingIsWrittenWithoutNameOrRows();
    void loading_data();
    void loading();
    void cancelledOpenKeepsTheList();
    void missingHistoryLeavesAnEmptyGrayList();
    void unreadablePickedFileIsReported();
    void longFileStopsAtTheListsCapacity();
    void tnkToM3u8AndBack();
    void otherPlayersPlaylists_data();
    void otherPlayersPlaylists();
    void malformedPlaylist_data();
    void malformedPlaylist();
    void unwritableFolder();
    void failedWriteKeepsTheOldFile();
};

void TestListFiles::fullListSurvivesSaveAndLoad()
{
    Fixture f;
    const QStringList names = {
        u"1[3.5M,mp3,未验].歌手甲 新歌"_s,       u"Blue Sky - The Quillets"_s,
        u"现在播放未知歌名,改名选中本条按M键"_s, u"€ ￥ · — 《》 “引号”"_s,
        u"𠀀𪚥 extension B, 㐀 extension A"_s,   u"emoji 🎵 and tab\tinside"_s,
        u"  leading and trailing blanks  "_s,    u"1.Tunoka欢迎您！请点击上面的\"搜歌\"按钮"_s};
    Rows rows;
    // Fills every slot of the list, cycling the names with the index appended so every title
    // differs. Each address carries a port, non-ASCII path characters and a query.
    for (int k = 0; k < MainState::SongSlots; ++k)
        rows.append({names.at(k % names.size()) + QString::number(k),
                     u"http://127.0.0.1:8080/歌曲/%1.mp3?a=1&b=歌"_s.arg(k)});
    f.fill(rows);
    // A non-default colour and a selection are set before saving so the reload can show that both
    // are reset.
    f.list.setColour(SongList::Red);
    f.list.select(3);

    const QString file = f.path(u"list.tnk"_s);
    f.dialogs().fileNames.enqueue(file);
    f.files->SaveSongList(false);
    QVERIFY(QFile::exists(file));

    f.list.clear();
    f.load(file);
    QCOMPARE(f.rows(), rows);
    // A load resets the colour to Gray and clears the selection, whatever they were before.
    QCOMPARE(f.list.colour(), int(SongList::Gray));
    QCOMPARE(f.list.selected(), -1);
    QVERIFY(f.editor.opened.isEmpty());
    QVERIFY(f.dialogs().shown.isEmpty());
    // The open dialog starts with no name. Both filters offer ".tnk" first, then the playlists.
    QCOMPARE(f.dialogs().proposedNames.last(), QString());
    // One entry per dialog in the order shown: the save dialog offers .tnk and .m3u8, and the open
    // dialog also accepts .m3u and .pls.
    QCOMPARE(f.dialogs().filters, (QStringList{u"(*.tnk)|*.tnk|(*.m3u8)|*.m3u8"_s,
                                               u"(*.tnk)|*.tnk|(*.m3u8;*.m3u;*.pls)|*.m3u8;*.m3u;*.pls"_s}));
}

void TestListFiles::historyRoundTrip()
{
    Fixture f;
    const Rows rows = {{u"1[3M,mp3,有效].歌"_s, u"http://h/1.mp3"_s},
                       {u"2[1M,wma,有效].曲"_s, u"http://h/2.wma"_s}};
    f.fill({{u"earlier"_s, u"http://h/earlier.mp3"_s}});
    // The first history save is overwritten by the second, so only the second set of rows may come
    // back.
    f.files->SaveSongList(true);
    f.fill(rows);
    f.files->SaveSongList(true);

    // Saves are written in the order asked for, and a load waits for those under way.
    f.fill({{u"other"_s, u"http://other"_s}});
    // Green is set so the history load can be seen to reset the colour to Gray.
    f.list.setColour(SongList::Green);
    f.files->LoadSongList(true);
    QCOMPARE(f.rows(), rows);
    // No dialog in history mode, and the data folder is made on the first save.
    QCOMPARE(f.files->historyFile(), f.dir.path() + u"/data/History.tnk"_s);
    QVERIFY(QFile::exists(f.files->historyFile()));
    QCOMPARE(f.list.colour(), int(SongList::Gray));
    QVERIFY(f.dialogs().proposedNames.isEmpty());
}

void TestListFiles::bytesAreGbkLinesWithCrLf()
{
    Fixture f;
    f.fill({{u"1[3.5M,mp3,未验].歌手甲 新歌"_s, u"http://h/a.mp3"_s}, {u"Sky"_s, u"http://h/b.mp3"_s}});
    const QString file = f.path(u"bytes.tnk"_s);
    f.dialogs().fileNames.enqueue(file);
    f.files->SaveSongList(false);
    // Each row is written as its GBK-encoded title, "==", the address and CR LF, including after
    // the last row, with no header.
    QCOMPARE(readAll(file),
             QByteArray("1[3.5M,mp3,\xce\xb4\xd1\xe9].\xb8\xe8\xca\xd6\xbc\xd7 \xd0\xc2\xb8\xe8"
                        "==http://h/a.mp3\r\n"
                        "Sky==http://h/b.mp3\r\n"));
}

void TestListFiles::proposedName_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("name");
    QTest::newRow("Chinese short date")
        << u"zh_CN"_s << QTime(12, 41, 18, 910) << u"2005-3-12-45678.91-歌手甲.搜索.tnk"_s;
    QTest::newRow("slashes of another locale")
        << u"en_US"_s << QTime(12, 41, 18, 910) << u"3-12-05-45678.91-歌手甲.搜索.tnk"_s;
    QTest::newRow("midnight") << u"zh_CN"_s << QTime(0, 0) << u"2005-3-12-0-歌手甲.搜索.tnk"_s;
    QTest::newRow("a millisecond") << u"zh_CN"_s << QTime(0, 0, 0, 1) << u"2005-3-12-0.001-歌手甲.搜索.tnk"_s;
    QTest::newRow("half a second") << u"zh_CN"_s << QTime(0, 0, 0, 500) << u"2005-3-12-0.5-歌手甲.搜索.tnk"_s;
    // Single precision holds seven digits: the last millisecond of the day rounds up.
    QTest::newRow("seven digits at most")
        << u"zh_CN"_s << QTime(23, 59, 59, 999) << u"2005-3-12-86400-歌手甲.搜索.tnk"_s;
    // 1·3600 + 5 = 3605; whole seconds carry no decimal point.
    QTest::newRow("whole seconds") << u"zh_CN"_s << QTime(1, 0, 5) << u"2005-3-12-3605-歌手甲.搜索.tnk"_s;
}

void TestListFiles::proposedName()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, name);
    QCOMPARE(ListFiles::proposedFileName(QDateTime(QDate(2005, 3, 12), time), u"歌手甲"_s, QLocale(locale)),
             name);
}

void TestListFiles::saveDialogProposesTheName()
{
    Fixture f;
    f.clock.time = QDateTime(QDate(2006, 11, 30), QTime(0, 0, 1, 250));
    f.harness.form->txtSN->setEditText(u"Blue Sky"_s);
    f.fill({{u"a"_s, u"http://h/a.mp3"_s}});
    // Nothing is queued, so the dialog is cancelled after it has been given the proposed name.
    f.files->SaveSongList(false); // cancelled
    QCOMPARE(f.dialogs().proposedNames.size(), 1);
    const QString proposed = f.dialogs().proposedNames.at(0);
    QCOMPARE(proposed, ListFiles::proposedFileName(f.clock.time, u"Blue Sky"_s, QLocale::system()));
    QVERIFY(proposed.endsWith(u"-1.25-Blue Sky.搜索.tnk"_s));
    // Checks for slashes because the system locale's short date may use them.
    QVERIFY(!proposed.contains(u'/'));
}

void TestListFiles::nothingIsWrittenWithoutNameOrRows()
{
    Fixture f;
    // Cancelled dialog.
    f.fill({{u"a"_s, u"http://h/a.mp3"_s}});
    f.files->SaveSongList(false);
    QCOMPARE(f.dialogs().proposedNames.size(), 1);

    // An empty list: the dialog opens, then nothing is written, in either mode.
    f.list.clear();
    const QString file = f.path(u"empty.tnk"_s);
    f.dialogs().fileNames.enqueue(file);
    f.files->SaveSongList(false);
    QCOMPARE(f.dialogs().proposedNames.size(), 2);
    f.files->SaveSongList(true);

    // No file may appear in the temporary folder, not even the data folder's history file, and no
    // message may be shown.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList());
    QVERIFY(!QFile::exists(f.files->historyFile()));
    QVERIFY(f.dialogs().shown.isEmpty());
}

void TestListFiles::loading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<bool>("editorOpens");

    QTest::newRow("CR LF lines") << QByteArray("a==http://h/1\r\nb==http://h/2\r\n")
                                 << Rows{{u"a"_s, u"http://h/1"_s}, {u"b"_s, u"http://h/2"_s}} << false;
    QTest::newRow("CR alone ends a line")
        << QByteArray("a==http://h/1\rb==http://h/2")
        << Rows{{u"a"_s, u"http://h/1"_s}, {u"b"_s, u"http://h/2"_s}} << false;
    // A bare LF does not end a line. The whole file is one line, whose second "==" field becomes
    // the address.
    QTest::newRow("LF-only file is one line") << QByteArray("a==http://h/1.mp3\nb==http://h/2.mp3\n")
                                              << Rows{{u"a"_s, u"http://h/1.mp3\nb"_s}} << false;
    // The LF after a CR LF belongs to the next line and stays at the front of its title.
    QTest::newRow("LF after CR LF starts the next line")
        << QByteArray("a==http://h/1\r\n\nb==http://h/2\r\n")
        << Rows{{u"a"_s, u"http://h/1"_s}, {u"\nb"_s, u"http://h/2"_s}} << false;
    // Lines of spaces only, including the unterminated one at the end, produce no row and do not
    // stop the load.
    QTest::newRow("blank lines are skipped")
        << QByteArray("\r\n   \r\na==http://h/1\r\n \r\n\r\nb==http://h/2\r\n   ")
        << Rows{{u"a"_s, u"http://h/1"_s}, {u"b"_s, u"http://h/2"_s}} << false;
    // Only the first two "==" fields are used; the rest of the line is dropped.
    QTest::newRow("\"==\" in a title splits it")
        << QByteArray("\xb8\xe8==\xc7\xfa==http://h/1.mp3\r\n") << Rows{{u"歌"_s, u"曲"_s}} << false;
    // An empty title is accepted. The bare "==" line stops the load, keeps the rows read before it
    // and opens the file in the text editor.
    QTest::newRow("empty title and address")
        << QByteArray("==http://h/1\r\n==\r\n") << Rows{{QString(), u"http://h/1"_s}} << true;
    QTest::newRow("GBK euro sign") << QByteArray("\x80 5==http://h/1\r\n")
                                   << Rows{{u"€ 5"_s, u"http://h/1"_s}} << false;
    // Tabs do not count as blanks, so this line stops the load like any other bad line.
    QTest::newRow("tab line stops the load") << QByteArray("a==http://h/1\r\n\t\t\r\nb==http://h/2\r\n")
                                             << Rows{{u"a"_s, u"http://h/1"_s}} << true;
    // A bad first line leaves the list empty, and the old row is gone too.
    QTest::newRow("local path stops the load")
        << QByteArray("a==/home/u/a.mp3\r\nb==http://h/2\r\n") << Rows{} << true;
    QTest::newRow("address case matters") << QByteArray("a==HTTP://h/1\r\n") << Rows{} << true;
    // A text file that is not a song list is opened in the text editor instead.
    QTest::newRow("lyric file") << toGbkFileBytes(u"歌手甲 新歌\r\n\r\n[00:01]第一句\r\n"_s) << Rows{}
                                << true;
    // An empty file empties the list without opening the editor or showing a message.
    QTest::newRow("empty file") << QByteArray() << Rows{} << false;
}

void TestListFiles::loading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, rows);
    QFETCH(bool, editorOpens);
    Fixture f;
    const QString file = f.path(u"in.tnk"_s);
    QVERIFY(writeBytes(file, bytes));
    f.fill({{u"old"_s, u"http://old"_s}});
    f.load(file);
    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.list.colour(), int(SongList::Gray));
    QCOMPARE(f.editor.opened, editorOpens ? QStringList{file} : QStringList());
    QVERIFY(f.dialogs().shown.isEmpty());
}

void TestListFiles::cancelledOpenKeepsTheList()
{
    Fixture f;
    f.fill({{u"a"_s, u"http://h/a"_s}});
    f.list.setColour(SongList::Red);
    f.files->LoadSongList(false); // no name queued: cancelled
    QCOMPARE(f.rows(), (Rows{{u"a"_s, u"http://h/a"_s}}));
    // A cancelled open changes neither the rows nor the colour.
    QCOMPARE(f.list.colour(), int(SongList::Red));
}

void TestListFiles::missingHistoryLeavesAnEmptyGrayList()
{
    Fixture f;
    f.fill({{u"a"_s, u"http://h/a"_s}});
    f.list.setColour(SongList::Red);
    // A missing history file empties the list silently, with no message and no editor.
    f.files->LoadSongList(true);
    QCOMPARE(f.list.count(), 0);
    QCOMPARE(f.list.colour(), int(SongList::Gray));
    QVERIFY(f.dialogs().shown.isEmpty());
    QVERIFY(f.editor.opened.isEmpty());
}

void TestListFiles::unreadablePickedFileIsReported()
{
    Fixture f;
    f.fill({{u"a"_s, u"http://h/a"_s}});
    // The picked name does not exist, so opening fails after the list has been cleared, and one
    // open-failure message is shown.
    f.load(f.path(u"removed meanwhile.tnk"_s));
    QCOMPARE(f.list.count(), 0);
    QCOMPARE(f.dialogs().shown.size(), 1);
    QVERIFY(f.dialogs().shown.at(0).text.startsWith(u"打开失败："_s));
}

void TestListFiles::longFileStopsAtTheListsCapacity()
{
    Fixture f;
    QString text;
    // Four rows past capacity, then a line that would stop the load. The load fills every slot and
    // stops at capacity before reaching that line, so the editor stays closed and no message
    // appears.
    for (int k = 0; k < MainState::SongSlots + 4; ++k)
        text += u"歌%1==http://h/%1.mp3\r\n"_s.arg(k);
    text += u"lyric text\r\n"_s;
    const QString file = f.path(u"long.tnk"_s);
    QVERIFY(writeBytes(file, toGbkFileBytes(text)));
    f.load(file);
    QCOMPARE(f.list.count(), MainState::SongSlots);
    // A row deep in the list is checked to show rows are not dropped or shifted.
    QCOMPARE(f.list.title(700), u"歌700"_s);
    QCOMPARE(f.list.url(700), u"http://h/700.mp3"_s);
    QVERIFY(f.dialogs().shown.isEmpty());
    QVERIFY(f.editor.opened.isEmpty());
}

void TestListFiles::tnkToM3u8AndBack()
{
    Fixture f;
    const Rows rows = {{u"1[3.5M,mp3,未验].歌手甲 新歌"_s, u"http://127.0.0.1:8080/歌曲/1.mp3?a=1&b=歌"_s},
                       {u"2[4M,wma,有效].Blue Sky - The Quillets"_s, u"http://h/Blue%20Sky.wma"_s},
                       {u"€ ￥ · — 《》 “引号”, 𠀀𪚥 🎵"_s, u"http://h/3.mp3"_s}};
    QString text;
    for (const auto& [title, url] : rows)
        text += title + u"=="_s + url + u"\r\n"_s;
    const QString tnk = f.path(u"list.tnk"_s);
    QVERIFY(writeBytes(tnk, toGbkFileBytes(text)));
    f.load(tnk);
    QCOMPARE(f.rows(), rows);

    // The chosen name's extension decides the format; the proposal stays a ".tnk" name.
    const QString m3u8 = f.path(u"list.m3u8"_s);
    f.dialogs().fileNames.enqueue(m3u8);
    // The extension of the chosen name decides the format, while the proposed name still ends in
    // ".tnk".
    f.files->SaveSongList(false);
    QVERIFY(f.dialogs().proposedNames.last().endsWith(u".搜索.tnk"_s));
    QCOMPARE(f.dialogs().filters.last(), u"(*.tnk)|*.tnk|(*.m3u8)|*.m3u8"_s);
    const QByteArray bytes = readAll(m3u8);
    // The m3u8 output is UTF-8 with LF endings: a "#EXTM3U" header, then for each row
    // "#EXTINF:-1," with the title, and the address on the next line.
    const QByteArray firstRow =
        "#EXTM3U\n#EXTINF:-1," + rows.at(0).first.toUtf8() + "\n" + rows.at(0).second.toUtf8();
    QVERIFY(bytes.startsWith(QByteArray(firstRow + "\n#EXTINF:-1,")));

    f.fill({{u"other"_s, u"http://h/other"_s}});
    f.list.setColour(SongList::Green);
    f.list.select(0);
    f.load(m3u8);
    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.list.colour(), int(SongList::Gray));
    QCOMPARE(f.list.selected(), -1);
    QVERIFY(f.editor.opened.isEmpty());
    QVERIFY(f.dialogs().shown.isEmpty());

    // A ".tnk" name still gets a ".tnk" file, byte for byte as before.
    f.dialogs().fileNames.enqueue(f.path(u"again.tnk"_s));
    f.files->SaveSongList(false);
    // Saving back to .tnk gives bytes identical to the hand-written GBK text, so titles and
    // addresses survive both conversions unchanged.
    QCOMPARE(readAll(f.path(u"again.tnk"_s)), toGbkFileBytes(text));
}

void TestListFiles::otherPlayersPlaylists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // A GB18030 file with CR LF endings and a real duration. Its second address has no #EXTINF
    // line, yet it must give the same rows as the other two formats.
    QTest::newRow("m3u in GB18030") << u"歌单.m3u"_s
                                    << toGbkFileBytes(
                                           u"#EXTM3U\r\n#EXTINF:215,歌手甲 - 新歌\r\nhttp://h/1.mp3\r\n"
                                           "http://h/%E8%80%81%E6%AD%8C.mp3\r\n"_s);
    // UTF-8 with LF endings and no "#EXTM3U" header.
    QTest::newRow("m3u in UTF-8") << u"歌单.m3u"_s
                                  << u"#EXTINF:-1,歌手甲 - 新歌\nhttp://h/1.mp3\n#EXTINF:-1,老歌\n"
                                     "http://h/%E8%80%81%E6%AD%8C.mp3\n"_s.toUtf8();
    // An upper-case extension is accepted. File2 comes before File1 in the file, and the rows must
    // still come out in number order.
    QTest::newRow("pls in GB18030") << u"歌单.PLS"_s
                                    << toGbkFileBytes(
                                           u"[playlist]\r\nFile2=http://h/%E8%80%81%E6%AD%8C.mp3\r\n"
                                           "File1=http://h/1.mp3\r\nTitle1=歌手甲 - 新歌\r\n"
                                           "NumberOfEntries=2\r\nVersion=2\r\n"_s);
}

void TestListFiles::otherPlayersPlaylists()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const Rows rows = {{u"歌手甲 - 新歌"_s, u"http://h/1.mp3"_s},
                       {u"老歌"_s, u"http://h/%E8%80%81%E6%AD%8C.mp3"_s}};
    Fixture f;
    const QString file = f.path(name);
    QVERIFY(writeBytes(file, bytes));
    f.fill({{u"old"_s, u"http://old"_s}});
    f.list.setColour(SongList::Red);
    f.load(file);
    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.list.colour(), int(SongList::Gray));
    QVERIFY(f.editor.opened.isEmpty());
    QVERIFY(f.dialogs().shown.isEmpty());

    // A playlist named on the command line is read the same way.
    f.fill({{u"old"_s, u"http://old"_s}});
    // The command-line path goes through openListFile with no dialog and must yield the same rows.
    f.files->openListFile(file);
    QCOMPARE(f.rows(), rows);
}

void TestListFiles::malformedPlaylist_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("message");

    QTest::newRow("local path in an m3u8")
        << u"a.m3u8"_s
        << u"#EXTM3U\r\n#EXTINF:-1,歌手甲\r\nhttp://h/1.mp3\r\n\r\n#EXTINF:-1,本地\r\n/home/u/本地.mp3\r\n"
           "http://h/3.mp3\r\n"_s.toUtf8()
        << Rows{{u"歌手甲"_s, u"http://h/1.mp3"_s}} << u"无法读取播放列表第6行：/home/u/本地.mp3"_s;
    QTest::newRow("pls key out of form")
        << u"a.pls"_s << toGbkFileBytes(u"[playlist]\nFile1=http://h/1.mp3\nTitle1=老歌\nTitle二=歌\n"_s)
        << Rows{{u"老歌"_s, u"http://h/1.mp3"_s}} << u"无法读取播放列表第4行：Title二=歌"_s;
    // A file that is no playlist at all: its first line, cut short for the box.
    const QString line = u"歌"_s.repeated(200);
    QTest::newRow("long line") << u"a.m3u"_s << line.toUtf8() << Rows{}
                               << u"无法读取播放列表第1行："_s + line.left(120) + u"…"_s;
}

void TestListFiles::malformedPlaylist()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, rows);
    QFETCH(QString, message);
    Fixture f;
    const QString file = f.path(name);
    QVERIFY(writeBytes(file, bytes));
    f.fill({{u"old"_s, u"http://old"_s}});
    f.list.setColour(SongList::Green);
    f.list.select(0);
    f.load(file);
    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.list.colour(), int(SongList::Gray));
    QCOMPARE(f.list.selected(), -1);
    QCOMPARE(f.dialogs().shown.size(), 1);
    QCOMPARE(f.dialogs().shown.at(0).text, message);
    // The failure box offers only an Ok button.
    QCOMPARE(f.dialogs().shown.at(0).buttons, Dialogs::Buttons::Ok);
    QVERIFY(f.editor.opened.isEmpty()); // the text editor is for ".tnk" files
}

void TestListFiles::unwritableFolder()
{
    // A regular file where a folder should be: nothing can be created below it, even for root.
    QTemporaryDir dir;
    const QString blocker = dir.path() + u"/not a folder"_s;
    QVERIFY(writeBytes(blocker, "x"));
    // The data folder lies below a regular file, so no folder can be created there, whichever user
    // runs the test.
    Fixture f(blocker + u"/data"_s);
    f.fill({{u"a"_s, u"http://h/a"_s}});

    // A failed history save shows nothing.
    f.files->SaveSongList(true);
    QVERIFY(f.dialogs().shown.isEmpty());

    f.dialogs().fileNames.enqueue(blocker + u"/list.tnk"_s);
    f.files->SaveSongList(false);
    QCOMPARE(f.dialogs().shown.size(), 1);
    // A failed dialog save shows one message: the save-failure text, then the chosen path, then a
    // CR before any further text.
    QVERIFY(f.dialogs().shown.at(0).text.startsWith(u"保存失败："_s + blocker + u"/list.tnk\r"_s));
    QCOMPARE(f.dialogs().shown.at(0).buttons, Dialogs::Buttons::Ok);
    // The blocking file itself is left untouched.
    QCOMPARE(readAll(blocker), QByteArray("x"));
}

void TestListFiles::failedWriteKeepsTheOldFile()
{
    // The disk fills up in the middle of the write: a file size limit makes the write fail,
    // whoever runs the test.
    for (const bool historyMode : {true, false}) {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir.path() + u"/data"_s));
        const QString file = f.files->historyFile();
        const QByteArray old = "old==http://h/old\r\n";
        QVERIFY(writeBytes(file, old));
        Rows rows;
        // The 200 rows come to well over the 256-byte limit set below, so the write must fail
        // partway.
        for (int k = 0; k < 200; ++k)
            rows.append({u"歌%1"_s.arg(k), u"http://h/%1.mp3"_s.arg(k)});
        f.fill(rows);

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 256;
        // Set before the limit. By default SIGXFSZ ends the process once a write passes the limit;
        // ignoring it makes the write fail with an error instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        if (!historyMode)
            f.dialogs().fileNames.enqueue(file);
        f.files->SaveSongList(historyMode);
        f.files->waitForSaves(); // the history file is written on a thread of its own
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(readAll(file), old);
        // The old file keeps its bytes, and no partial or extra file is left beside it in the data
        // folder.
        QCOMPARE(QDir(f.dir.path() + u"/data"_s).entryList(QDir::Files), QStringList{u"History.tnk"_s});
        QCOMPARE(f.dialogs().shown.size(), historyMode ? 0 : 1);

        // With room again, the same save replaces the file.
        if (!historyMode)
            f.dialogs().fileNames.enqueue(file);
        // In dialog mode the chosen file is the history file itself, so the history-mode load
        // reads what either mode wrote.
        f.files->SaveSongList(historyMode);
        f.files->LoadSongList(true);
        QCOMPARE(f.rows(), rows);
    }
}

// Creates the application object that the form and dialogs need, then runs every slot in
// declaration order.
QTEST_MAIN(TestListFiles)
#include "tst_listfiles.moc"
