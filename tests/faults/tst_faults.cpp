// The whole client when the outside world fails: the service down at start-up, the engine going
// away in the middle of a search, a result page far over the size limit, a header block of
// 10 MB, a lyric page that never finishes, and a full disk when lists are written.
#include "app/client.h"
#include "browser/fetchbrowser.h"
#include "linkcheck/headerprobe.h"
#include "platform/gbktext.h"
#include "support/formharness.h"
#include "support/httpget.h"
#include "support/rawserver.h"
#include "support/resultpagereader.h"
#include "support/testservice.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

FetchBrowser& hidden(MainForm& form)
{
    return static_cast<FetchBrowser&>(form.wbSong);
}

// A main window loaded from a running service, with the client's subsystems on it.
struct LoadedClient
{
    TestService service;
    QTemporaryDir data;
    std::unique_ptr<FormHarness> harness;
    RecordingTextEditor editor;
    FakeClock clock;
    std::unique_ptr<Client> client;

    bool start()
    {
        if (!service.start())
            return false;
        harness = std::make_unique<FormHarness>(service.serviceBase());
        if (!harness->form->load())
            return false;
        client = std::make_unique<Client>(*harness->form, ClientServices{editor, clock, data.path()});
        return true;
    }
    MainForm& form() { return *harness->form; }
    ScriptedDialogs& dialogs() { return harness->dialogs; }

    // The song search reads its pages from `engine` from now on.
    void useEngine(const ScriptedServer& engine)
    {
        form().state.config.strsearchurl1 = engine.url(u"/m?lm=-1&word="_s);
        form().state.config.strsearchurl2 = u"&pn="_s;
    }
    void search(const QString& keyword, int depth)
    {
        form().txtSN->setCurrentText(keyword);
        form().txtPgNum->setText(QString::number(depth));
        client->search.cmdGO_MouseDown(1);
    }
    QStringList rows() const
    {
        QStringList lines;
        for (int row = 0; row < client->songs.count(); ++row)
            lines << client->songs.title(row) + u"=="_s + client->songs.url(row);
        return lines;
    }
    QByteArray historyBytes() const
    {
        client->lists.waitForSaves();
        QFile file(client->lists.historyFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Counts the ticks of a fast timer and the longest pause between two of them.
class TickWatch
{
public:
    TickWatch()
    {
        m_since.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.restart());
            ++ticks;
        });
        m_timer.start(20);
    }
    qint64 longestGapMs() const { return std::max(m_longest, m_since.elapsed()); }
    int ticks = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// A file size limit stands for a full disk: writes past it fail, whoever runs the test.
class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};

constexpr qint64 MB = 1024 * 1024;

// AddressSanitizer holds freed memory back to catch late uses of it, so in such a build the peak
// resident size says nothing about what the program keeps.
#ifdef __SANITIZE_ADDRESS__
constexpr bool AddressSanitized = true;
#else
constexpr bool AddressSanitized = false;
#endif

// A value in kB from this process's status ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 memoryKb(const QByteArray& name)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(name + ':')))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak resident size (VmHWM) again from the present size.
bool resetPeakMemory()
{
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void serviceDownAtStartUpEndsSilently_data();
    void serviceDownAtStartUpEndsSilently();
    void engineGoingAwayKeepsTheRowsFound_data();
    void engineGoingAwayKeepsTheRowsFound();
    void hugeResultPageIsCutAtTheSizeLimit_data();
    void hugeResultPageIsCutAtTheSizeLimit();
    void lyricPageThatNeverFinishesEndsAtTheTimeLimit_data();
    void lyricPageThatNeverFinishesEndsAtTheTimeLimit();
    void headerBlockOfTenMegabytesReadsAsNoHeaders();
    void fullDiskWhenListsAreWritten();
};

void TestFaults::serviceDownAtStartUpEndsSilently_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("refused") << u"refused"_s;
    QTest::newRow("closed without an answer") << u"closed"_s;
    QTest::newRow("never answers") << u"silent"_s;
}

void TestFaults::serviceDownAtStartUpEndsSilently()
{
    QFETCH(QString, mode);
    RefusedPort refused;
    ScriptedServer server([&mode](ScriptedServer::Connection& c, int) {
        c.readRequest();
        if (mode == u"silent")
            c.hold(60000);
    });
    const QString serviceBase = mode == u"refused" ? refused.url(u"/tnka/"_s) : server.url(u"/tnka/"_s);
    FormHarness h(serviceBase);
    constexpr int LoadLimitMs = 1500;
    hidden(*h.form).setLoadTimeout(LoadLimitMs);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!h.form->load());
    const qint64 took = clock.elapsed();

    // No configuration: the program ends without a word and the panes are never opened.
    QCOMPARE(h.lifetime.endCalls, 1);
    QVERIFY(h.dialogs.shown.isEmpty());
    QVERIFY(hidden(*h.form).lastLoadFailed());
    QCOMPARE(h.form->wbPlay.ReadyState(), 0);
    QCOMPARE(h.form->wbLyric.ReadyState(), 0);
    QVERIFY(h.form->state.config.strsearchurl1.isEmpty());
    if (mode == u"silent")
        QVERIFY2(took >= LoadLimitMs - 100 && took < LoadLimitMs + 10000, qPrintable(QString::number(took)));
    else
        QVERIFY2(took < LoadLimitMs, qPrintable(QString::number(took))); // fails at once, not at the limit
}

namespace {

// The request lines a server received, one per line, for a failure's message.
QByteArray requestLines(const ScriptedServer& server)
{
    QByteArray lines = QByteArray::number(server.connections()) + " connections:";
    for (const QByteArray& head : server.requests())
        lines += "\n" + head.left(head.indexOf("\r\n"));
    return lines;
}

} // namespace

void TestFaults::engineGoingAwayKeepsTheRowsFound_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("refuses after page 1") << u"refused"_s;
    QTest::newRow("cut in the middle of page 2") << u"cut"_s;
    QTest::newRow("never answers page 2") << u"silent"_s;
}

void TestFaults::engineGoingAwayKeepsTheRowsFound()
{
    QFETCH(QString, mode);
    LoadedClient c;
    QVERIFY2(c.start(), qPrintable(c.service.errorString()));
    const HttpAnswer first =
        httpGet(QUrl(u"http://127.0.0.1:%1/m?lm=-1&word=林夏&pn=0"_s.arg(c.service.port())));
    QCOMPARE(first.status, 200);
    const QByteArray page1 = first.body;
    const int expected = int(harvestResultPage(QString::fromUtf8(page1), u"localhost"_s).songs.size());
    QVERIFY(expected >= 3);

    ScriptedServer engine([&](ScriptedServer::Connection& connection, int number) {
        connection.readRequest();
        if (number == 1) {
            if (mode == u"refused")
                connection.refuseFurtherConnections();
            connection.send(answerHead(page1.size()) + page1);
        } else if (mode == u"cut") {
            // The head promises the whole page; the start of the page comes, then the line drops.
            connection.send(answerHead(page1.size()) + page1.left(page1.indexOf("<table")));
        } else {
            connection.hold(60000);
        }
    });
    QVERIFY(engine.isListening());
    c.useEngine(engine);
    hidden(c.form()).setLoadTimeout(1500);

    c.search(u"林夏"_s, 3);

    QCOMPARE(c.client->songs.count(), expected);
    QCOMPARE(c.form().cmdGO->text(), u"搜"_s);
    QVERIFY(c.dialogs().shown.isEmpty());
    // Pages 2 and 3 are asked for while page 1 is read; a refusing engine may have taken their
    // connections before it stopped listening.
    if (mode == u"refused")
        QVERIFY2(engine.connections() <= 3, qPrintable(QString::number(engine.connections())));
    else
        QVERIFY2(engine.connections() == 3, requestLines(engine).constData());
    // The rows found are saved as the history list, as after any search that found songs.
    QCOMPARE(c.historyBytes(), toGbkFileBytes(c.rows().join(u"\r\n"_s) + u"\r\n"_s));
}

void TestFaults::hugeResultPageIsCutAtTheSizeLimit_data()
{
    QTest::addColumn<bool>("declared");
    QTest::newRow("length declared") << true;
    QTest::newRow("streamed without a length") << false;
}

void TestFaults::hugeResultPageIsCutAtTheSizeLimit()
{
    QFETCH(bool, declared);
    constexpr qint64 PageBytes = 50 * MB;
    LoadedClient c;
    QVERIFY2(c.start(), qPrintable(c.service.errorString()));
    QCOMPARE(hidden(c.form()).maxPageBytes(), FetchBrowser::DefaultMaxPageBytes);
    QVERIFY(PageBytes > 3 * FetchBrowser::DefaultMaxPageBytes);

    // Rows that would all be harvested, were the page read.
    QByteArray rows;
    for (int i = 0; rows.size() < 64 * 1024; ++i)
        rows += "<tr><td><a href=\"http://127.0.0.1:9/media/s" + QByteArray::number(i) +
                ".mp3\">s</a></td><td>3.5 m</td></tr>\n";
    ScriptedServer engine([&](ScriptedServer::Connection& connection, int) {
        connection.readRequest();
        if (!connection.send(answerHead(declared ? PageBytes : -1) + "<html><body><table>"))
            return;
        for (qint64 sent = 19; sent < PageBytes; sent += rows.size()) {
            if (!connection.send(rows.left(PageBytes - sent)))
                return;
        }
    });
    c.useEngine(engine);

    TickWatch watch;
    QElapsedTimer clock;
    const qint64 residentBefore = memoryKb("VmRSS");
    QVERIFY(resetPeakMemory());
    clock.start();
    c.search(u"林夏"_s, 1);
    const qint64 took = clock.elapsed();

    // A failed load, ended by the size limit (not by the time limit), with nothing listed.
    QVERIFY(hidden(c.form()).lastLoadFailed());
    QVERIFY2(took < hidden(c.form()).loadTimeout() / 2, qPrintable(QString::number(took)));
    QCOMPARE(c.client->songs.count(), 0);
    QCOMPARE(c.form().cmdGO->text(), u"搜"_s);
    QVERIFY(c.historyBytes().isEmpty());
    // The client stopped reading: the server could not hand over the whole page.
    QVERIFY2(engine.sentBytes() < PageBytes, qPrintable(QString::number(engine.sentBytes())));
    // What the client took in is bounded by the limit, not by the page.
    const qint64 growth = (memoryKb("VmHWM") - residentBefore) * 1024;
    QVERIFY2(growth < 4 * FetchBrowser::DefaultMaxPageBytes || AddressSanitized,
             qPrintable(QString::number(growth)));
    // The window kept handling events while the page came in.
    QVERIFY2(watch.longestGapMs() < 2000, qPrintable(QString::number(watch.longestGapMs())));
    QVERIFY(c.dialogs().shown.isEmpty());
}

void TestFaults::lyricPageThatNeverFinishesEndsAtTheTimeLimit_data()
{
    QTest::addColumn<bool>("trickle");
    QTest::newRow("never answers") << false;
    QTest::newRow("answers a byte at a time, forever") << true;
}

void TestFaults::lyricPageThatNeverFinishesEndsAtTheTimeLimit()
{
    QFETCH(bool, trickle);
    LoadedClient c;
    QVERIFY2(c.start(), qPrintable(c.service.errorString()));
    ScriptedServer engine([&](ScriptedServer::Connection& connection, int) {
        connection.readRequest();
        if (!trickle) {
            connection.hold(60000);
            return;
        }
        connection.send(answerHead() + "<html><body><div class=\"lrc\"><b>t</b><p>");
        while (connection.send("a")) // until the client gives up
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    MainForm& f = c.form();
    f.state.config.strsearchlyric1 = engine.url(u"/lrc?word="_s);
    f.state.config.strsearchlyric2 = u"&pn=0"_s;
    constexpr int LoadLimitMs = 1500;
    hidden(f).setLoadTimeout(LoadLimitMs);

    QElapsedTimer clock;
    clock.start();
    c.client->lyricSearch.getLyric(u"月光河"_s, 0, 0);
    const qint64 took = clock.elapsed();

    QVERIFY2(took >= LoadLimitMs - 100 && took < LoadLimitMs + 10000, qPrintable(QString::number(took)));
    QVERIFY(hidden(f).lastLoadFailed());
    // Nothing was found: no lyric text to keep, and the pane ends with its footer.
    QVERIFY(f.state.strLyricText.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(f.wbLyric.ReadyState(), 4, 10000);
    QVERIFY(f.wbLyric.elementCount() > 0);
    QVERIFY(f.wbLyric.innerHTML(0).contains(u"免责声明"_s));
    QVERIFY(c.dialogs().shown.isEmpty());
}

void TestFaults::headerBlockOfTenMegabytesReadsAsNoHeaders()
{
    constexpr qint64 BlockBytes = 10 * MB;
    const QByteArray line = "X-Filler: " + QByteArray(88, 'z') + "\r\n";
    ScriptedServer server([&](ScriptedServer::Connection& connection, int) {
        connection.readRequest();
        if (!connection.send("HTTP/1.1 200 OK\r\nContent-Length: 77\r\n"))
            return;
        for (qint64 sent = 0; sent < BlockBytes; sent += line.size()) {
            if (!connection.send(line))
                return;
        }
        connection.send("\r\n");
        connection.hold(60000);
    });
    StopRequest stop;
    HeaderProbe probe(stop);
    probe.URL = server.url(u"/song.mp3"_s);
    probe.strAgent = probe.URL;

    TickWatch watch;
    QElapsedTimer clock;
    clock.start();
    probe.Execute();
    const qint64 took = clock.elapsed();

    QVERIFY(probe.strHeaders.isEmpty());
    QCOMPARE(probe.GetHeader(u"CONTENT-LENGTH"_s), u"0"_s);
    QCOMPARE(probe.GetHeader(QString()), u"0"_s);
    // Within the probe's own time limit for headers, with the event loop running.
    QVERIFY2(took < probe.headerTimeLimit(), qPrintable(QString::number(took)));
    QVERIFY2(watch.longestGapMs() < 2000, qPrintable(QString::number(watch.longestGapMs())));
    probe.iCancel();
}

void TestFaults::fullDiskWhenListsAreWritten()
{
    LoadedClient c;
    QVERIFY2(c.start(), qPrintable(c.service.errorString()));
    MainForm& f = c.form();
    c.search(u"林夏"_s, 1);
    QVERIFY(c.client->songs.count() > 0);
    const QByteArray history = c.historyBytes();
    QVERIFY(!history.isEmpty());
    const QString named = c.data.filePath(u"mine.tnk"_s);
    QFile mine(named);
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("old==http://h/old.mp3\r\n");
    mine.close();

    {
        FullDisk disk(64);
        QVERIFY(disk.active());
        // The search's history save fails without a word; the rows stay listed.
        c.search(u"周小岚"_s, 1);
        QVERIFY(c.client->songs.count() > 0);
        QVERIFY(c.dialogs().shown.isEmpty());
        QCOMPARE(c.historyBytes(), history);

        // A save the user asked for says that it failed, and the file it was to replace stays.
        c.dialogs().fileNames.enqueue(named);
        QTest::mousePress(f.cmdSaveMusicList, Qt::LeftButton);
        QCOMPARE(c.dialogs().shown.size(), 1);
        QVERIFY2(c.dialogs().shown.at(0).text.startsWith(u"保存失败："_s),
                 qPrintable(c.dialogs().shown.at(0).text));
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("old==http://h/old.mp3\r\n"));
        mine.close();
    }
    QCOMPARE(QDir(c.data.path()).entryList(QDir::Files), (QStringList{u"History.tnk"_s, u"mine.tnk"_s}));

    // With room again, the same save goes through.
    c.dialogs().fileNames.enqueue(named);
    QTest::mousePress(f.cmdSaveMusicList, Qt::LeftButton);
    QCOMPARE(c.dialogs().shown.size(), 1);
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), toGbkFileBytes(c.rows().join(u"\r\n"_s) + u"\r\n"_s));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
