// Two service instances on one PostgreSQL server behind nginx, as scripts/cluster.sh runs them: 50
// clients collect songs through nginx while one instance is killed (SIGKILL) and started again.
// Every collect that was acknowledged is stored once, and both instances list the same collection.
#include "service/storage/storage.h"
#include "support/httpget.h"
#include "support/testnginx.h"
#include "support/testpostgres.h"
#include "support/testservice.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using tnk::test::rawHttpGet;
using tnk::test::rawHttpGetAt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Clients = 50;
constexpr int Instances = 2;

// Instance i listens on 127.0.0.(i+2) at the port nginx listens on at 127.0.0.1, so that every
// instance writes the same address into its pages.
QString instanceAddress(int i)
{
    return u"127.0.0.%1"_s.arg(i + 2);
}

struct Song
{
    QString url, name;
};

// What one client saw: the songs acknowledged ("ok") and when, and the answers that were not "ok".
struct ClientLog
{
    QList<Song> acknowledged;
    QList<Clock::time_point> acknowledgedAt;
    int refused = 0;
};

QString songKey(const QString& cid, const QString& url, const QString& name)
{
    return cid + u'\n' + url + u'\n' + name;
}

QString clientCid(int client)
{
    return QString::number(7000 + client);
}

QByteArray encoded(QString text)
{
    return text.replace(u' ', u"%20"_s).toUtf8();
}

// Collects new songs and, every fourth time, one already acknowledged again (which a retry by nginx
// also does), until `stop`.
void collect(quint16 port, int client, ClientLog& log, const std::atomic<bool>& stop)
{
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int next = 0; !stop.load();) {
        const bool again = !log.acknowledged.isEmpty() && random.bounded(4) == 0;
        const Song song = again ? log.acknowledged.at(random.bounded(log.acknowledged.size()))
                                : Song{u"http://127.0.0.1:9/media/%1/%2.mp3?id=%2"_s.arg(client).arg(next),
                                       u"client %1 song %2 end"_s.arg(client, 2, 10, QChar(u'0')).arg(next)};
        const QByteArray target = "/tnka/checkReg.asp?act=7&cid=" + clientCid(client).toUtf8() +
                                  "&url=" + song.url.toUtf8() + "&songname=" + encoded(song.name) + "&txtSn=";
        const tnk::test::HttpAnswer answer = rawHttpGet(port, target, 10000);
        if (answer.status != 200 || !answer.body.contains(">ok<")) {
            ++log.refused;
            continue;
        }
        if (!again) {
            log.acknowledged.append(song);
            log.acknowledgedAt.append(Clock::now());
            ++next;
        }
    }
}

// "共 N 首" of a collection page: the number of songs found; -1 when the page has none.
long long listedTotal(const QByteArray& page)
{
    static const QRegularExpression count(u"共 (\\d+) 首"_s);
    const QRegularExpressionMatch match = count.match(QString::fromUtf8(page));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

class TestServiceCluster : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void acknowledgedCollectsSurviveInstanceKill();

private:
    // Starts instance i at the cluster's port with a new access log, which it returns; empty,
    // with `error` set, when the instance did not come up.
    QString startInstance(int i, QString& error);

    tnk::test::TestPostgres m_postgres;
    tnk::test::TestService m_instances[Instances];
    tnk::test::TestNginx m_nginx;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    int m_starts = 0;
};

QString TestServiceCluster::startInstance(int i, QString& error)
{
    const QString accessLog = m_dir.filePath(u"access.%1.log"_s.arg(++m_starts));
    if (!m_instances[i].start({u"--host"_s, instanceAddress(i), u"--port"_s, QString::number(m_port),
                               u"--db"_s, m_postgres.uri(), u"--access-log"_s, accessLog})) {
        error = m_instances[i].errorString();
        return {};
    }
    return accessLog;
}

void TestServiceCluster::initTestCase()
{
    QVERIFY2(m_postgres.start(), qPrintable(m_postgres.errorString()));
    // A port free on all three addresses: the instances take it first, nginx last.
    QString error;
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        m_port = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(12000));
        for (int i = 0; i < Instances && m_port != 0; ++i) {
            if (startInstance(i, error).isEmpty()) {
                for (tnk::test::TestService& instance : m_instances)
                    instance.stop();
                m_port = 0;
            }
        }
        if (m_port != 0 && !m_nginx.start(m_port, {instanceAddress(0) + u':' + QString::number(m_port),
                                                   instanceAddress(1) + u':' + QString::number(m_port)})) {
            error = m_nginx.errorString();
            for (tnk::test::TestService& instance : m_instances)
                instance.stop();
            m_port = 0;
        }
    }
    QVERIFY2(m_port != 0, qPrintable(u"the cluster did not start: "_s + error));
}

void TestServiceCluster::acknowledgedCollectsSurviveInstanceKill()
{
    std::atomic<bool> stop = false;
    std::vector<ClientLog> logs(Clients);
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c)
        clients.emplace_back(collect, m_port, c, std::ref(logs[c]), std::cref(stop));

    QThread::msleep(1500);
    m_instances[0].kill();
    const Clock::time_point killed = Clock::now();
    QThread::msleep(2000);
    QString error;
    const Clock::time_point restarting = Clock::now();
    const QString accessAfterRestart = startInstance(0, error);
    // nginx tries the instance again 2 s after it failed; the clients go on past that.
    QThread::msleep(accessAfterRestart.isEmpty() ? 0 : 4000);
    stop = true;
    for (std::thread& client : clients)
        client.join();
    QVERIFY2(!accessAfterRestart.isEmpty(),
             qPrintable(u"the killed instance did not start again: "_s + error));

    int acknowledged = 0, whileDown = 0, refused = 0;
    for (const ClientLog& log : logs) {
        acknowledged += log.acknowledged.size();
        refused += log.refused;
        for (const Clock::time_point& at : log.acknowledgedAt)
            whileDown += at > killed && at < restarting;
    }
    qInfo("%d collects acknowledged, %d of them while one instance was down; %d not acknowledged",
          acknowledged, whileDown, refused);
    QVERIFY2(whileDown > 0, "nothing was acknowledged while one instance was down");
    QVERIFY2(refused == 0, "nginx passed on a failure instead of trying the other instance");

    // What the database holds, row by row.
    std::string openError;
    const std::unique_ptr<tnk::service::Storage> storage =
        tnk::service::openStorage(m_postgres.uri().toStdString(), openError);
    QVERIFY2(storage, openError.c_str());
    std::vector<tnk::service::Storage::Row> rows;
    QVERIFY2(storage->execute("SELECT cid, url, name FROM favourites", {}, nullptr, &rows),
             storage->lastError().c_str());
    QHash<QString, int> stored;
    for (const tnk::service::Storage::Row& row : rows) {
        auto text = [&row](int column) {
            return QString::fromStdString(std::get<std::string>(row.at(column)));
        };
        ++stored[songKey(text(0), text(1), text(2))];
    }
    QStringList missing, doubled;
    for (int c = 0; c < Clients; ++c) {
        for (const Song& song : logs[c].acknowledged) {
            const int count = stored.value(songKey(clientCid(c), song.url, song.name));
            if (count == 0)
                missing << song.name;
            else if (count > 1)
                doubled << song.name;
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(u"%1 acknowledged songs are not stored: %2"_s.arg(missing.size())
                                               .arg(missing.mid(0, 10).join(u", "_s))));
    QVERIFY2(doubled.isEmpty(),
             qPrintable(u"songs stored more than once: "_s + doubled.mid(0, 10).join(u", "_s)));

    // Both instances list the whole collection, and each client's newest acknowledged song.
    for (int i = 0; i < Instances; ++i) {
        const auto all = rawHttpGetAt(instanceAddress(i), m_port, "/tnka/listFavSong.asp?Qkey=");
        QCOMPARE(all.status, 200);
        QCOMPARE(listedTotal(all.body), static_cast<long long>(rows.size()));
        for (int c = i; c < Clients; c += Instances) {
            QVERIFY2(!logs[c].acknowledged.isEmpty(), "a client had no collect acknowledged");
            const QString name = logs[c].acknowledged.last().name;
            const auto found =
                rawHttpGetAt(instanceAddress(i), m_port, "/tnka/listFavSong.asp?Qkey=" + encoded(name));
            QVERIFY2(found.body.contains(name.toUtf8()),
                     qPrintable(u"instance %1 does not list %2"_s.arg(i).arg(name)));
        }
    }

    // The restarted instance took its share through nginx again.
    QFile log(accessAfterRestart);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY2(log.readAll().count("checkReg.asp") > 0, "no collect reached the restarted instance");
}

QTEST_GUILESS_MAIN(TestServiceCluster)
#include "tst_service_cluster.moc"
