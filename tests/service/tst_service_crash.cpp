// The real service killed (SIGKILL) at random moments while many clients collect songs and collect
// earlier ones again: after every kill the database file is whole and holds every song the service
// answered "ok" for, and the service starts again on it.

#include "support/httpget.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <thread>

using namespace Qt::StringLiterals;
using tnk::test::rawHttpGet;

namespace {

// Sixteen client threads run in every round. Writer w sends cid 9000 + w and keeps its own
// acknowledged list and next counter, so no two threads share state.
constexpr int Writers = 16;
// Every round starts the service, kills it and checks the same database file. Acknowledged songs
// pile up across rounds, so each check also covers the songs acknowledged in earlier rounds.
constexpr int Rounds = 5;

// The service on a database file of the test's choosing, which it can kill outright.
class KillableService
{
public:
    // Only stderr is forwarded; stdout stays readable so start() can find the listening line. The
    // child-process modifier runs in the child before exec and asks for SIGKILL if the test
    // process dies, so no service outlives a crashed test.
    KillableService()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    // Killing here also covers a QVERIFY that leaves the test function early.
    ~KillableService() { kill(); }

    // Port 0 leaves the choice of a free port to the service, which reports it on stdout. On
    // success m_port holds that port. If the line doesn't come within 10 s, or the process ends
    // first, this fills error, kills the process and returns false.
    bool start(const QString& dbPath, QString& error)
    {
        const QString library =
            QDir(qEnvironmentVariable("TUNOKA_SOURCE_DIR")).filePath(u"data/demo-library"_s);
        m_process.start(qEnvironmentVariable("TUNOKA_SERVICE_EXE"),
                        {u"--port"_s, u"0"_s, u"--db"_s, dbPath, u"--library"_s, library},
                        QIODevice::ReadOnly);
        static const QRegularExpression listening(uR"(^tunoka-service listening on http://[^/]*:(\d+)/)"_s);
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            // This reads only whole lines. Without one it waits up to 100 ms and checks the
            // deadline and process state again, so a partial line is never matched.
            if (!m_process.canReadLine()) {
                m_process.waitForReadyRead(100);
                continue;
            }
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_process.readLine()));
            if (match.hasMatch()) {
                m_port = static_cast<quint16>(match.captured(1).toUInt());
                return true;
            }
        }
        error = u"the service did not start: "_s + m_process.errorString();
        kill();
        return false;
    }

    // Calling this again, or after start() failed, does nothing, because a process that isn't
    // running is skipped.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill(); // SIGKILL: no shutdown path runs
        // Waiting for the exit means the file is no longer held by a live writer when readDatabase
        // opens it.
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// The url and name exactly as sent. Together with the writer's cid they form the key that is
// looked up in the database.
struct Song
{
    QString url, name;
};

// One client: collects new songs and, every other time, one of its acknowledged songs again (which
// moves it to the top of the list), until the service stops answering.
void collectUntilKilled(quint16 port, int writer, QList<Song>& acknowledged, int& next)
{
    // Each thread uses its own generator, seeded once from the global one.
    QRandomGenerator random(QRandomGenerator::global()->generate());
    const QString cid = QString::number(9000 + writer);
    for (;;) {
        // A repeat is possible only once something has been acknowledged, and then happens with
        // probability one half.
        const bool again = !acknowledged.isEmpty() && random.bounded(2) == 0;
        const Song song = again ? acknowledged.at(random.bounded(acknowledged.size()))
                                : Song{u"http://127.0.0.1:9/media/%1/%2.mp3?id=%2"_s.arg(writer).arg(next),
                                       u"writer %1 song %2"_s.arg(writer).arg(next)};
        // replace() changes the string in place, hence the copy. Blanks become %20 so the request
        // target holds no spaces; the url is sent as is.
        QString name = song.name;
        const QByteArray target = "/tnka/checkReg.asp?act=7&cid=" + cid.toUtf8() +
                                  "&url=" + song.url.toUtf8() +
                                  "&songname=" + name.replace(u' ', u"%20"_s).toUtf8() + "&txtSn=";
        const tnk::test::HttpAnswer answer = rawHttpGet(port, target, 5000);
        if (answer.status == 0)
            return; // killed
        // Only a 200 whose body holds ">ok<" counts. A repeated song is already in the list and
        // isn't added twice.
        if (answer.status == 200 && answer.body.contains(">ok<") && !again) {
            acknowledged.append(song);
            ++next;
        }
    }
}

// The songs found for each client, as "cid\nurl\nname", and PRAGMA integrity_check's answer, read
// from the file as the killed service left it.
bool readDatabase(const QString& path, QSet<QString>& songs, QString& integrity)
{
    sqlite3* db = nullptr;
    // The file is opened read-write so SQLite can deal with whatever journal the kill left before
    // anything is read.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // On a failed open SQLite may still have allocated a handle, so it is closed here as well.
        sqlite3_close(db);
        return false;
    }
    // Runs sql and calls row for each result row. It returns true only if the statement prepared
    // and stepping ended with SQLITE_DONE, so an error halfway through counts as failure.
    auto each = [db](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
        sqlite3_finalize(statement);
        return step == SQLITE_DONE;
    };
    auto text = [](sqlite3_stmt* statement, int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
    };
    // A whole file gives the single row "ok"; several problem rows are joined with "; ". The &&
    // reads favourites only after the integrity check has stepped to its end.
    const bool ok = each("PRAGMA integrity_check",
                         [&](sqlite3_stmt* s) {
                             integrity += (integrity.isEmpty() ? QString() : u"; "_s) + text(s, 0);
                         }) &&
                    each("SELECT cid, url, name FROM favourites", [&](sqlite3_stmt* s) {
                        songs.insert(text(s, 0) + u'\n' + text(s, 1) + u'\n' + text(s, 2));
                    });
    sqlite3_close(db);
    return ok;
}

} // namespace

class TestServiceCrash : public QObject
{
    Q_OBJECT
private slots:
    void acknowledgedCollectsSurviveKill();
};

void TestServiceCrash::acknowledgedCollectsSurviveKill()
{
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(u"service.db"_s);
    // These live outside the round loop, so each writer's acknowledged songs and counter carry
    // into the next round.
    QList<Song> acknowledged[Writers];
    int next[Writers] = {};

    for (int round = 1; round <= Rounds; ++round) {
        KillableService service;
        QString error;
        QVERIFY2(service.start(dbPath, error), qPrintable(error));

        std::vector<std::thread> threads;
        // Each thread gets references to its own array elements. The main thread reads them only
        // after the joins below.
        for (int w = 0; w < Writers; ++w)
            threads.emplace_back(collectUntilKilled, service.port(), w, std::ref(acknowledged[w]),
                                 std::ref(next[w]));
        // The kill lands between 300 and 1499 ms after the clients start, so it hits requests at
        // different stages.
        QThread::msleep(300 + QRandomGenerator::global()->bounded(1200));
        service.kill();
        for (std::thread& thread : threads)
            thread.join();

        QSet<QString> stored;
        QString integrity;
        QVERIFY2(readDatabase(dbPath, stored, integrity), "cannot read the database");
        // Anything but exactly "ok" means the kill left a damaged file.
        QCOMPARE(integrity, u"ok"_s);
        int total = 0;
        QStringList missing;
        for (int w = 0; w < Writers; ++w) {
            for (const Song& song : acknowledged[w]) {
                ++total;
                const QString key = QString::number(9000 + w) + u'\n' + song.url + u'\n' + song.name;
                if (!stored.contains(key))
                    missing << song.name;
            }
        }
        // Checks that the round really wrote something: writer 0 needs at least one song and the
        // total must be above Writers. The final check also needs acknowledged[0] to be non-empty.
        QVERIFY2(!acknowledged[0].isEmpty() && total > Writers, "too few collects were acknowledged");
        QVERIFY2(missing.isEmpty(), qPrintable(u"round %1: %2 of %3 acknowledged songs lost: %4"_s.arg(round)
                                                   .arg(missing.size())
                                                   .arg(total)
                                                   .arg(missing.join(u", "_s))));
    }

    // The file the last kill left serves again.
    KillableService service;
    QString error;
    QVERIFY2(service.start(dbPath, error), qPrintable(error));
    // The first song writer 0 had acknowledged, in round 1, so it has lived through every kill.
    const Song& first = acknowledged[0].first();
    QString key = first.name;
    // The name is encoded the same way as in the collects, with blanks as %20.
    const auto answer =
        rawHttpGet(service.port(), "/tnka/listFavSong.asp?Qkey=" + key.replace(u' ', u"%20"_s).toUtf8());
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.contains(first.name.toUtf8()));
}

QTEST_GUILESS_MAIN(TestServiceCrash)
#include "tst_service_crash.moc"
