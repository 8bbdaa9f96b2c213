// Downloading a song: which address the key D hands on, with every modifier and the question;
// and the desktop's download itself, against the service's media host and a server that stops
// midway.
#include "app/client.h"
#include "platform/filedownload.h"
#include "songlist/download.h"
#include "songlist/songlist.h"
#include "support/formharness.h"
#include "support/testservice.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

// Records the addresses handed to the system's download.
class RecordingShellDownload : public ShellDownload
{
public:
    // Addresses in call order; decisions compares the whole list, so a second hand-on for one key
    // fails it.
    QStringList urls;
    void download(const QString& url) override { urls << url; }
};

// The welcome row's address, and what lblPlaying holds at start.
const QString Home = u"http://127.0.0.1/corvane/"_s;
// Only recorded by RecordingShellDownload in the tests built on Fixture, never fetched.
const QString SongX = u"http://127.0.0.1:9/media/x.mp3"_s;
const QString SongY = u"http://127.0.0.1:9/media/y.mp3"_s;

// Rows: the welcome row, two harvested songs, a typed local path, an address in capitals and
// one naming the maker in capitals.
enum Row
{
    // Values are row indexes in the order Fixture appends the rows; a row added in between shifts
    // them.
    Welcome,
    RowX,
    RowY,
    LocalRow,
    UpperSchemeRow,
    UpperMakerRow
};

// Members are built in declaration order: songs needs h's form and download needs songs and shell,
// so reordering them would hand on objects not yet built.
struct Fixture
{
    FormHarness h;
    SongList songs{*h.form};
    RecordingShellDownload shell;
    Download download{*h.form, songs, shell};

    Fixture()
    {
        songs.AppendRow(u"1.Tunoka欢迎您！请点击上面的\"搜歌\"按钮"_s, Home);
        songs.AppendRow(u"2[3M,mp3,未验].甲"_s, SongX);
        songs.AppendRow(u"3[4M,mp3,未验].乙"_s, SongY);
        songs.AppendRow(u"现在播放未知歌名,改名选中本条按M键"_s, u"c:\\music.mp3"_s);
        // Same host and path form as the others, only the scheme in capitals; decisions expects no
        // download for it.
        songs.AppendRow(u"5[1M,mp3,未验].丙"_s, u"HTTP://127.0.0.1:9/media/z.mp3"_s);
        // Capitals inside the path, not in the scheme; decisions expects this address handed on
        // unchanged.
        songs.AppendRow(u"6[1M,mp3,未验].丁"_s, u"http://127.0.0.1:9/Corvane/w.mp3"_s);
        // Start state: the home page counts as the song playing.
        h.form->lblPlaying->setText(Home);
    }
    // Sets both the address the form shows as playing and the title the question names for it.
    void play(const QString& url, const QString& title)
    {
        h.form->lblPlaying->setText(url);
        h.form->state.nowPlayingTitle = title;
    }
    ScriptedDialogs& dialogs() { return h.dialogs; }
};

// Answers every request with `announced` bytes announced and `sent` of them sent; then, unless
// `hold` is set, closes the connection.
class CutOffServer : public QTcpServer
{
public:
    // Each request is answered once its header's blank line arrives; Content-Length announces
    // `announced` bytes, so closing after fewer leaves the body short, while hold keeps the
    // connection open as a slow server would.
    CutOffServer(qint64 announced, qint64 sent, bool hold = false)
        : m_announced(announced), m_sent(sent), m_hold(hold)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // One buffer per socket, shared by every call of its readyRead handler through the
                // shared_ptr, so a header split over several reads is joined before answering.
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    if (request->contains("\r\n\r\n")) {
                        // Cleared before answering, so a further request on the same connection is
                        // answered too.
                        request->clear();
                        answer(socket);
                    }
                });
            }
        });
        // Port 0 lets the system pick a free port; url() reads it back.
        listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path) const
    {
        return u"http://127.0.0.1:"_s % QString::number(serverPort()) % path;
    }
    // Requests answered over all connections; failuresLeaveNothing reads it after both fetches.
    int answered = 0;

private:
    void answer(QTcpSocket* socket)
    {
        ++answered;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                                QByteArray::number(m_announced) + "\r\n\r\n";
        socket->write(head);
        // m_sent filler bytes, whatever was announced.
        socket->write(QByteArray(m_sent, 'a'));
        socket->flush();
        // Without hold the connection closes right after the short body, cutting the transfer off.
        if (!m_hold)
            socket->disconnectFromHost();
    }

    qint64 m_announced;
    qint64 m_sent;
    bool m_hold;
};

// Every entry of a folder, hidden temporary files included.
QStringList entries(const QString& folder)
{
    // Hidden and System are included so a leftover temporary file would show; NoDotAndDotDot
    // leaves "." and ".." out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so a comparison fails instead of the test
    // stopping.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT
private slots:
    void decisions_data();
    void decisions();
    void questionText();
    void buttonAsksLikeKeyD();
    void nothingWithoutSelectionOrForOtherKeys();

    void fileNames_data();
    void fileNames();
    void startFolder();

    void mediaHostDownloadLandsWhole();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void cancelLeavesNothingAndSaysNothing();
    void cancelledSaveDialogFetchesNothing();
};

void TestDownload::decisions_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("playing"); // empty: the home page, as at start
    // Modifier bits as the row names use them: Shift 1, Ctrl 2, Alt 4; 6 is Ctrl+Alt, 7 all three.
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("answer"); // -1: no question expected
    // Addresses expected at the shell, in order; empty means nothing goes.
    QTest::addColumn<QStringList>("downloads");

    const int none = -1;
    const int yes = int(Dialogs::Answer::Yes);
    const int no = int(Dialogs::Answer::No);
    const int cancel = int(Dialogs::Answer::Cancel);
    const QStringList nothing;

    // The welcome row never downloads, not even with Ctrl while X plays.
    QTest::newRow("welcome row") << int(Welcome) << QString() << 0 << none << nothing;
    QTest::newRow("welcome row, Ctrl, X playing") << int(Welcome) << SongX << 2 << none << nothing;
    // A row holding a typed local path never downloads.
    QTest::newRow("local path row") << int(LocalRow) << SongX << 2 << none << nothing;
    // A scheme in capitals is refused, while capitals further on in the path are kept.
    QTest::newRow("scheme in capitals") << int(UpperSchemeRow) << QString() << 0 << none << nothing;
    QTest::newRow("maker named in capitals")
        << int(UpperMakerRow) << QString() << 0 << none << QStringList{u"http://127.0.0.1:9/Corvane/w.mp3"_s};

    // At start the home page counts as playing: the row goes at once, whatever the modifiers.
    for (int mask : {0, 1, 2, 3, 4, 5, 6, 7})
        QTest::addRow("at start, mask %d", mask)
            << int(RowY) << QString() << mask << none << QStringList{SongY};
    // A local file or an address with a capital scheme playing counts like the home page: the
    // selected row goes at once, even with Alt.
    QTest::newRow("typed local file playing")
        << int(RowY) << u"c:\\music.mp3"_s << 0 << none << QStringList{SongY};
    QTest::newRow("playing address in capitals")
        << int(RowY) << u"HTTP://127.0.0.1:9/media/x.mp3"_s << 4 << none << QStringList{SongY};

    // The selected row is the song playing: it goes at once, Alt or not.
    for (int mask : {0, 1, 4, 6})
        QTest::addRow("playing row selected, mask %d", mask)
            << int(RowY) << SongY << mask << none << QStringList{SongY};

    // Another song playing.
    QTest::newRow("D, Yes") << int(RowY) << SongX << 0 << yes << QStringList{SongY};
    // With another song playing, plain D asks: Yes takes the selected row, No the song playing,
    // Cancel nothing. Ctrl takes the selected row and Alt the playing one; Shift in any
    // combination, or Ctrl with Alt, sends nothing, although the loops above show these same masks
    // handing the row on while the home page or the row itself plays.
    QTest::newRow("D, No") << int(RowY) << SongX << 0 << no << QStringList{SongX};
    QTest::newRow("D, Cancel") << int(RowY) << SongX << 0 << cancel << nothing;
    QTest::newRow("Ctrl+D") << int(RowY) << SongX << 2 << none << QStringList{SongY};
    QTest::newRow("Alt+D") << int(RowY) << SongX << 4 << none << QStringList{SongX};
    QTest::newRow("Shift+D") << int(RowY) << SongX << 1 << none << nothing;
    QTest::newRow("Ctrl+Alt+D") << int(RowY) << SongX << 6 << none << nothing;
    QTest::newRow("Shift+Ctrl+D") << int(RowY) << SongX << 3 << none << nothing;
    QTest::newRow("Shift+Alt+D") << int(RowY) << SongX << 5 << none << nothing;
    QTest::newRow("Shift+Ctrl+Alt+D") << int(RowY) << SongX << 7 << none << nothing;
}

void TestDownload::decisions()
{
    QFETCH(int, row);
    QFETCH(QString, playing);
    QFETCH(int, mask);
    QFETCH(int, answer);
    QFETCH(QStringList, downloads);

    Fixture t;
    // The title matters only to the question's text.
    if (!playing.isEmpty())
        t.play(playing, u"2[3M,mp3,未验].甲"_s);
    t.songs.select(row);
    if (answer >= 0)
        t.dialogs().answers.enqueue(Dialogs::Answer(answer));

    // Called with Download's own key code and the mask, without going through List1.
    t.download.keyDown(Download::KeyD, mask);
    QCOMPARE(t.shell.urls, downloads);
    // A question where none was expected, or none where one was, fails here.
    QCOMPARE(t.dialogs().shown.size(), answer >= 0 ? 1 : 0);
    if (answer >= 0) {
        QCOMPARE(t.dialogs().shown.first().buttons, Dialogs::Buttons::YesNoCancel);
        QCOMPARE(t.dialogs().shown.first().title, u"Tunoka 下载"_s);
    }
}

void TestDownload::questionText()
{
    Fixture t;
    // The playing title's blanks are trimmed in the question.
    t.play(SongX, u"  甲  "_s);
    t.songs.select(RowY);
    // The item's text is changed in List1 itself; the question shows it trimmed, number prefix
    // included.
    t.h.form->List1->item(RowY)->setText(u"  3[4M,mp3,未验].乙 "_s);
    // Cancel, so the question ends with nothing handed on.
    t.dialogs().answers.enqueue(Dialogs::Answer::Cancel);
    t.download.keyDown(Download::KeyD, 0);
    QCOMPARE(t.dialogs().shown.size(), 1);
    const QString expected = u"温馨提示：\r\r◎按\"是\",下载所选中的歌曲:\r\r    3[4M,mp3,未验].乙\r\r"
                             u"◎按\"否\"，下载正在播放的歌曲:\r\r    甲\r\r◎按\"取消=不下载\""_s;
    QCOMPARE(t.dialogs().shown.first().text, expected);
    QVERIFY(t.shell.urls.isEmpty());
}

void TestDownload::buttonAsksLikeKeyD()
{
    // The client as wired: the button goes through the list's key handler to the desktop's download.
    FormHarness h;
    RecordingTextEditor editor;
    FakeClock clock;
    QTemporaryDir data;
    Client client(*h.form, {editor, clock, data.path()});
    for (const auto& [title, url] :
         {std::pair{u"1[3M,mp3,未验].甲"_s, SongX}, std::pair{u"2[4M,mp3,未验].乙"_s, SongY}})
        client.songs.AppendRow(title, url);
    h.form->lblPlaying->setText(SongX);
    h.form->state.nowPlayingTitle = u"甲"_s;
    client.songs.select(1);
    h.form->picBtnBar->show();

    // No chooses the playing song X.
    h.dialogs.answers.enqueue(Dialogs::Answer::No);
    // The button takes the same path as key D and hides the bar.
    h.form->cmdDown->click();
    QVERIFY(h.form->picBtnBar->isHidden());
    QCOMPARE(h.dialogs.shown.size(), 1);
    QCOMPARE(h.dialogs.shown.first().buttons, Dialogs::Buttons::YesNoCancel);
    // The playing song's file is proposed in the save dialog (cancelled here: no name queued).
    QCOMPARE(h.dialogs.proposedNames.size(), 1);
    // Only the end of the name is checked; the folder in front comes from the start folder, which
    // depends on the volumes mounted.
    QVERIFY(h.dialogs.proposedNames.first().endsWith(u"/x.mp3"_s));
}

void TestDownload::nothingWithoutSelectionOrForOtherKeys()
{
    Fixture t;
    // With no row selected even D does nothing.
    t.download.keyDown(Download::KeyD, 0); // no row selected
    t.songs.select(RowY);
    // None of these codes equals KeyD: with RowY selected and the home page playing, D would hand
    // SongY on.
    for (int key : {13, 27, 67, 75, 77, 80, 100})
        t.download.keyDown(key, 0);
    QVERIFY(t.shell.urls.isEmpty());
    QVERIFY(t.dialogs().shown.isEmpty());
}

// The name is the address's last path segment, percent-decoded, with query and fragment dropped.
void TestDownload::fileNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("encoded blanks") << u"http://127.0.0.1:1/media/mira%20hale/blue%20window.mp3"_s
                                    << u"blue window.mp3"_s;
    // The "/" inside the query is not a path separator, so the name stays "b.wma".
    QTest::newRow("query and fragment") << u"http://h.test/a/b.wma?x=1/2#c"_s << u"b.wma"_s;
    QTest::newRow("Chinese as typed") << u"http://h.test/林夏/纸飞机.mp3"_s << u"纸飞机.mp3"_s;
    QTest::newRow("Chinese encoded") << u"http://h.test/%E7%BA%B8%E9%A3%9E%E6%9C%BA.mp3"_s << u"纸飞机.mp3"_s;
    // A decoded "%2F" would be a separator, so it becomes "_".
    QTest::newRow("encoded slash") << u"http://h.test/a%2Fb.mp3"_s << u"a_b.mp3"_s;
    // An address ending in "/" or with no path at all gives "download".
    QTest::newRow("folder only") << u"http://h.test/music/"_s << u"download"_s;
    QTest::newRow("host only") << u"http://h.test"_s << u"download"_s;
}

void TestDownload::fileNames()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(fileNameFromAddress(url), name);
}

void TestDownload::startFolder()
{
    QTemporaryDir dir;
    const QString music = dir.filePath(u"Music"_s);
    const QString downloads = dir.filePath(u"Downloads"_s);
    QVERIFY(QDir().mkpath(music) && QDir().mkpath(downloads));
    // Builds a MountedVolume that is writable and ready unless told otherwise.
    auto volume = [](const QString& root, bool removable, bool readOnly = false, bool ready = true) {
        MountedVolume v;
        v.rootPath = root;
        v.removable = removable;
        v.readOnly = readOnly;
        v.ready = ready;
        return v;
    };
    const MountedVolume system = volume(u"/"_s, false);
    const MountedVolume usbDisk = volume(u"/media/user/DISK"_s, false);
    const MountedVolume player = volume(u"/run/media/user/PLAYER"_s, true);

    // Both volumes lie under /media or /run/media; the one flagged removable wins.
    QCOMPARE(downloadStartFolder({system, usbDisk, player}, music, downloads), player.rootPath);
    // With no removable one, the volume under /media is taken although it is not flagged
    // removable.
    QCOMPARE(downloadStartFolder({system, usbDisk}, music, downloads), usbDisk.rootPath);
    // A removable volume under /mnt is passed over, so the music folder is used.
    QCOMPARE(downloadStartFolder({system, volume(u"/mnt/x"_s, true)}, music, downloads), music);
    // A read-only volume is passed over.
    QCOMPARE(downloadStartFolder({system, volume(u"/media/user/CD"_s, true, true)}, music, downloads), music);
    // A volume that is not ready is passed over.
    QCOMPARE(
        downloadStartFolder({system, volume(u"/media/user/GONE"_s, true, false, false)}, music, downloads),
        music);
    // A music folder that does not exist falls back to the downloads folder.
    QCOMPARE(downloadStartFolder({system}, dir.filePath(u"none"_s), downloads), downloads);
    // With no volumes and both folders empty, the home folder remains.
    QCOMPARE(downloadStartFolder({}, QString(), QString()), QDir::homePath());
}

void TestDownload::mediaHostDownloadLandsWhole()
{
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    // The source folder comes from the environment; readAll gives an empty array if the file is
    // missing.
    const QByteArray original = readAll(qEnvironmentVariable("TUNOKA_SOURCE_DIR") +
                                        u"/data/demo-library/Mira Hale/Blue Window.mp3"_s);
    // More than 10000 bytes proves the file was found.
    QVERIFY(original.size() > 10000);

    QTemporaryDir target;
    ScriptedDialogs dialogs;
    // The save dialog answers with a name other than the one proposed; the file must land under
    // the answered name.
    dialogs.fileNames.enqueue(target.filePath(u"蓝窗.mp3"_s));
    QtShellDownload shell(dialogs, nullptr);
    shell.setStartFolder(target.path());
    QSignalSpy progress(&shell, &QtShellDownload::progress);
    QSignalSpy finished(&shell, &QtShellDownload::finished);

    // The service's own address form: the harvester's lower-cased, percent-encoded link.
    shell.download(service.rootUrl() + u"media/mira%20hale/blue%20window.mp3"_s);
    // The proposal is the decoded file name in the start folder set above.
    QCOMPARE(dialogs.proposedNames, QStringList{QDir(target.path()).filePath(u"blue window.mp3"_s)});
    QVERIFY(finished.wait(15000));

    // finished carries the path, success and a reason.
    const QList<QVariant> end = finished.first();
    QCOMPARE(end.at(0).toString(), target.filePath(u"蓝窗.mp3"_s));
    QVERIFY2(end.at(1).toBool(), qPrintable(end.at(2).toString()));
    QCOMPARE(readAll(target.filePath(u"蓝窗.mp3"_s)), original);
    // Only the finished file is left; no temporary file remains.
    QCOMPARE(entries(target.path()), QStringList{u"蓝窗.mp3"_s});
    // Success shows no box.
    QVERIFY(dialogs.shown.isEmpty());

    QVERIFY(!progress.isEmpty());
    const QList<QVariant> last = progress.last();
    // The last progress report has its second and third arguments both at the file size:
    // everything announced was received.
    QCOMPARE(last.at(1).toLongLong(), qint64(original.size()));
    QCOMPARE(last.at(2).toLongLong(), qint64(original.size()));
}

void TestDownload::failuresLeaveNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("cut off midway") << 0;
    QTest::newRow("not on the server") << 1;
    QTest::newRow("nobody listening") << 2;
}

void TestDownload::failuresLeaveNothing()
{
    QFETCH(int, kind);
    // Announces 200000 bytes, sends 60000, then closes.
    CutOffServer cutOff(200000, 60000);
    QVERIFY(cutOff.isListening());
    // Started only for kind 1, whose path does not exist on the service.
    TestService service;
    QString url;
    if (kind == 0) {
        url = cutOff.url(u"/media/song.mp3"_s);
    } else if (kind == 1) {
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        url = service.rootUrl() + u"media/no/such.mp3"_s;
    } else {
        // closed lives only inside this block: its port is taken here and freed at the closing
        // brace, so the fetch finds nobody listening.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = u"http://127.0.0.1:"_s % QString::number(closed.serverPort()) % u"/song.mp3"_s;
    }

    QTemporaryDir target;
    // A file of that name already there keeps what it held.
    const QString path = target.filePath(u"song.mp3"_s);
    {
        QFile earlier(path);
        // "earlier" is 7 bytes; the second fetch must leave them untouched.
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
    }
    const QString fresh = target.filePath(u"fresh.mp3"_s);
    ScriptedDialogs dialogs;
    QtShellDownload shell(dialogs, nullptr);
    QSignalSpy finished(&shell, &QtShellDownload::finished);

    // fetch skips the save dialog and writes to the given path.
    shell.fetch(url, fresh);
    QVERIFY(finished.wait(15000));
    QVERIFY(!finished.first().at(1).toBool());
    const QString reason = finished.first().at(2).toString();
    QVERIFY(!reason.isEmpty());
    // A failed fetch to a new name leaves neither that file nor a temporary one.
    QCOMPARE(entries(target.path()), QStringList{u"song.mp3"_s});

    // This time the target already exists; its content must survive the failure.
    shell.fetch(url, path);
    QVERIFY(finished.wait(15000));
    QVERIFY(!finished.last().at(1).toBool());
    QCOMPARE(entries(target.path()), QStringList{u"song.mp3"_s});
    QCOMPARE(readAll(path), QByteArray("earlier"));
    if (kind == 0)
        QVERIFY(cutOff.answered >= 2); // both transfers really were cut off

    // Each failure said why, in the download's box.
    QCOMPARE(dialogs.shown.size(), 2);
    QCOMPARE(dialogs.shown.first().title, u"Tunoka 下载"_s);
    QCOMPARE(dialogs.shown.first().buttons, Dialogs::Buttons::Ok);
    // Each box names the target path and the reason finished carried.
    QVERIFY(dialogs.shown.first().text.contains(fresh));
    QVERIFY(dialogs.shown.first().text.contains(reason));
}

void TestDownload::cancelLeavesNothingAndSaysNothing()
{
    // The server sends part of the file and keeps the connection open, as a slow one would.
    CutOffServer slow(500000, 40000, true);
    QVERIFY(slow.isListening());
    QTemporaryDir target;
    ScriptedDialogs dialogs;
    QWidget window;
    // With window as parent, the progress dialog is found among its children.
    QtShellDownload shell(dialogs, &window);
    QSignalSpy progress(&shell, &QtShellDownload::progress);
    QSignalSpy finished(&shell, &QtShellDownload::finished);

    shell.fetch(slow.url(u"/slow.mp3"_s), target.filePath(u"slow.mp3"_s));
    QVERIFY(progress.wait(10000));
    // Waits until all 40000 sent bytes have been reported as received.
    QTRY_VERIFY_WITH_TIMEOUT(progress.last().at(1).toLongLong() == 40000, 10000);
    QVERIFY(finished.isEmpty());
    // The data so far is in a temporary file; the target name appears only with the whole file.
    QVERIFY(!QFile::exists(target.filePath(u"slow.mp3"_s)));

    // One progress dialog, not modal, so the rest of the window stays usable while it runs.
    const QList<QProgressDialog*> dialogsShown = window.findChildren<QProgressDialog*>();
    QCOMPARE(dialogsShown.size(), 1);
    QVERIFY(!dialogsShown.first()->isModal());
    QPushButton* cancelButton = dialogsShown.first()->findChild<QPushButton*>();
    QVERIFY(cancelButton);
    QCOMPARE(cancelButton->text(), u"取消"_s);
    // Cancel ends the transfer with success false and an empty reason and, unlike a failure, shows
    // no box.
    cancelButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY(!finished.first().at(1).toBool());
    QVERIFY(finished.first().at(2).toString().isEmpty());
    // The temporary file is gone as well.
    QVERIFY(entries(target.path()).isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
}

void TestDownload::cancelledSaveDialogFetchesNothing()
{
    CutOffServer server(10, 10);
    ScriptedDialogs dialogs; // no file name queued: the save dialog is cancelled
    QtShellDownload shell(dialogs, nullptr);
    QSignalSpy finished(&shell, &QtShellDownload::finished);
    // download asks for a file name first; with none given, no fetch starts.
    shell.download(server.url(u"/a.mp3"_s));
    QCOMPARE(dialogs.proposedNames.size(), 1);
    QVERIFY(dialogs.proposedNames.first().endsWith(u"/a.mp3"_s));
    // finished is not emitted within 300 ms.
    QVERIFY(!finished.wait(300));
    QVERIFY(dialogs.shown.isEmpty());
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
