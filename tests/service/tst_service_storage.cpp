// The service's database under many writers at once: every notice and play is stored once and
// reported as stored, and a statement that fails does not take the rows written with it along.

#include "service/storage/storage.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace tnk::service;

namespace {

constexpr int writers = 16;
constexpr int rowsEach = 60;

long long countOf(Storage& storage, const char* sql)
{
    std::vector<Storage::Row> rows;
    if (!storage.execute(sql, {}, nullptr, &rows) || rows.size() != 1)
        return -1;
    return std::get<long long>(rows[0][0]);
}

// Runs `writers` threads, each adding `rowsEach` notices and as many plays; counts the calls that
// reported success.
void writeFromThreads(Storage& storage, std::atomic<int>& noticesOk, std::atomic<int>& playsOk)
{
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < rowsEach; ++i) {
                Notice notice{std::to_string(w), 1 + i % 2 * 8, std::to_string(i), "127.0.0.1"};
                if (storage.addNotice(notice))
                    ++noticesOk;
                if (storage.addPlay({std::to_string(w),
                                     "http://127.0.0.1/media/" + std::to_string(i) + ".mp3",
                                     "song " + std::to_string(i), "127.0.0.1"}))
                    ++playsOk;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

class TestServiceStorage : public QObject
{
    Q_OBJECT

private slots:
    void concurrentWritersAllStored();
    void failingStatementSparesItsBatch();
};

void TestServiceStorage::concurrentWritersAllStored()
{
    QTemporaryDir dir;
    std::string error;
    auto storage = Storage::open(dir.filePath(QStringLiteral("service.db")).toStdString(), error);
    QVERIFY2(storage, error.c_str());

    std::atomic<int> noticesOk{0}, playsOk{0};
    writeFromThreads(*storage, noticesOk, playsOk);

    QCOMPARE(noticesOk.load(), writers * rowsEach);
    QCOMPARE(playsOk.load(), writers * rowsEach);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM notices"), writers * rowsEach);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM plays"), writers * rowsEach);
    // Each writer's rows, once each, with their own values.
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM (SELECT DISTINCT cid, version FROM notices)"),
             writers * rowsEach);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM notices WHERE act = 9"), writers * rowsEach / 2);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM plays WHERE url NOT LIKE '%/' || "
                               "substr(name, 6) || '.mp3'"),
             0);
}

void TestServiceStorage::failingStatementSparesItsBatch()
{
    QTemporaryDir dir;
    std::string error;
    auto storage = Storage::open(dir.filePath(QStringLiteral("service.db")).toStdString(), error);
    QVERIFY2(storage, error.c_str());
    QVERIFY(storage->execute("DROP TABLE plays", {}));

    std::atomic<int> noticesOk{0}, playsOk{0};
    writeFromThreads(*storage, noticesOk, playsOk);

    QCOMPARE(playsOk.load(), 0);
    QVERIFY(QString::fromStdString(storage->lastError()).contains(QStringLiteral("plays")));
    QCOMPARE(noticesOk.load(), writers * rowsEach);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM notices"), writers * rowsEach);
}

QTEST_GUILESS_MAIN(TestServiceStorage)
#include "tst_service_storage.moc"
