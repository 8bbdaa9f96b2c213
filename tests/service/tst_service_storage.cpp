// The service's database under many writers at once: every notice and play is stored once and
// reported as stored, and a statement that fails does not take the rows written with it along.
// Transactions keep all of their statements or none; the notice tables stay bounded in rows and
// in text; older files are migrated.

#include "service/storage/sqlitestorage.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;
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

QStringList textsOf(Storage& storage, const char* sql)
{
    std::vector<Storage::Row> rows;
    QStringList texts;
    if (storage.execute(sql, {}, nullptr, &rows)) {
        for (const Storage::Row& row : rows)
            texts << QString::fromStdString(std::get<std::string>(row.at(0)));
    }
    return texts;
}

std::unique_ptr<SqliteStorage> openIn(const QTemporaryDir& dir, const StorageLimits& limits = {})
{
    std::string error;
    auto storage =
        SqliteStorage::open(dir.filePath(QStringLiteral("service.db")).toStdString(), error, limits);
    if (!storage)
        qWarning("%s", error.c_str());
    return storage;
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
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
    void transactionKeepsAllOrNothing();
    void noticeTablesKeepTheNewestRows();
    void noticeTextsCutOnCharacterBoundary();
    void migrationKeepsTheNewestDuplicate();
};

void TestServiceStorage::concurrentWritersAllStored()
{
    QTemporaryDir dir;
    std::string error;
    auto storage = SqliteStorage::open(dir.filePath(QStringLiteral("service.db")).toStdString(), error);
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
    auto storage = SqliteStorage::open(dir.filePath(QStringLiteral("service.db")).toStdString(), error);
    QVERIFY2(storage, error.c_str());
    QVERIFY(storage->execute("DROP TABLE plays", {}));

    std::atomic<int> noticesOk{0}, playsOk{0};
    writeFromThreads(*storage, noticesOk, playsOk);

    QCOMPARE(playsOk.load(), 0);
    QVERIFY(QString::fromStdString(storage->lastError()).contains(QStringLiteral("plays")));
    QCOMPARE(noticesOk.load(), writers * rowsEach);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM notices"), writers * rowsEach);
}

void TestServiceStorage::transactionKeepsAllOrNothing()
{
    QTemporaryDir dir;
    auto storage = openIn(dir);
    QVERIFY(storage);
    const char* const insert =
        "INSERT INTO renames (time, cid, url, name, remote) VALUES ('t', ?, 'u', 'n', 'r')";
    auto renames = [&] {
        return textsOf(*storage, "SELECT cid FROM renames ORDER BY id");
    };

    // A failing second statement takes the first one with it.
    QVERIFY(!storage->transaction([&](SqliteStorage::Transaction& t) {
        return t.execute(insert, {std::string("first")}) && t.execute("INSERT INTO missing VALUES (1)", {});
    }));
    QVERIFY(QString::fromStdString(storage->lastError()).contains(QStringLiteral("missing")));
    // So does a body that gives up, with its own reason.
    QVERIFY(!storage->transaction([&](SqliteStorage::Transaction& t) {
        return t.execute(insert, {std::string("second")}) && t.fail("refused");
    }));
    QCOMPARE(storage->lastError(), std::string("refused"));
    // And one that throws; the connection is free again afterwards.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, storage->transaction([&](SqliteStorage::Transaction& t) {
        t.execute(insert, {std::string("third")});
        throw std::runtime_error("body failed");
        return true;
    }));
    QCOMPARE(renames(), QStringList());

    QVERIFY(storage->transaction([&](SqliteStorage::Transaction& t) {
        return t.execute(insert, {std::string("a")}) && t.execute(insert, {std::string("b")});
    }));
    QCOMPARE(renames(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

void TestServiceStorage::noticeTablesKeepTheNewestRows()
{
    QTemporaryDir dir;
    StorageLimits limits;
    limits.noticeRows = 7;
    auto storage = openIn(dir, limits);
    QVERIFY(storage);

    // Group commits of many writers: each table ends with exactly the newest rows.
    std::atomic<int> noticesOk{0}, playsOk{0};
    writeFromThreads(*storage, noticesOk, playsOk);
    QCOMPARE(noticesOk.load(), writers * rowsEach);
    QCOMPARE(playsOk.load(), writers * rowsEach);
    for (const char* table : {"notices", "plays"}) {
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
        QCOMPARE(countOf(*storage, sql.c_str()), limits.noticeRows);
        const std::string newest = std::string("SELECT MAX(id) - MIN(id) + 1 FROM ") + table;
        QCOMPARE(countOf(*storage, newest.c_str()), limits.noticeRows);
    }

    // One writer, one row at a time: the last rows written are the ones kept.
    for (int i = 1; i <= 20; ++i) {
        const std::string n = std::to_string(i);
        QVERIFY(storage->addPlay({"1", "http://h/" + n + ".mp3", n, "r"}));
        QCOMPARE(storage->renameFavourites({"1", "u", n, "r"}), 0);
    }
    const QStringList last = {u"14"_s, u"15"_s, u"16"_s, u"17"_s, u"18"_s, u"19"_s, u"20"_s};
    QCOMPARE(textsOf(*storage, "SELECT name FROM plays ORDER BY id"), last);
    QCOMPARE(textsOf(*storage, "SELECT name FROM renames ORDER BY id"), last);
}

void TestServiceStorage::noticeTextsCutOnCharacterBoundary()
{
    QTemporaryDir dir;
    auto storage = openIn(dir);
    QVERIFY(storage);
    const size_t limit = storage->limits().textBytes;
    QCOMPARE(limit, size_t(2048));

    const std::string wide = repeated("\xE6\x9E\x97", 1000); // 3000 bytes of three-byte characters
    const std::string exact(limit, 'a');
    QVERIFY(storage->addPlay({wide, "http://h/" + wide, exact, wide}));
    QVERIFY(storage->addNotice({wide, 1, wide, wide}));
    QCOMPARE(storage->renameFavourites({wide, "u", exact, wide}), 0);

    // Whole characters only: 682 of them fill 2046 bytes.
    const QString cut = QString::fromStdString(wide.substr(0, 2046));
    const QString cutUrl = QString::fromStdString(("http://h/" + wide).substr(0, 9 + 2037));
    QCOMPARE(textsOf(*storage, "SELECT cid || '|' || url || '|' || name || '|' || remote FROM plays"),
             QStringList(cut + u'|' + cutUrl + u'|' + QString::fromStdString(exact) + u'|' + cut));
    QCOMPARE(textsOf(*storage, "SELECT cid || '|' || version || '|' || remote FROM notices"),
             QStringList(cut + u'|' + cut + u'|' + cut));
    QCOMPARE(textsOf(*storage, "SELECT cid || '|' || url || '|' || name || '|' || remote FROM renames"),
             QStringList(cut + u"|u|"_s + QString::fromStdString(exact) + u'|' + cut));
}

void TestServiceStorage::migrationKeepsTheNewestDuplicate()
{
    QTemporaryDir dir;
    {
        // A file as the first version left it: no unique songs, duplicates from re-collects.
        auto storage = openIn(dir);
        QVERIFY(storage);
        QVERIFY(storage->execute("DROP INDEX favourites_song", {}));
        QVERIFY(storage->execute("PRAGMA user_version = 0", {}));
        for (const char* keyword : {"old", "other", "new"}) {
            const std::string url = keyword == std::string("other") ? "http://h/b.mp3" : "http://h/a.mp3";
            QVERIFY(storage->execute("INSERT INTO favourites (time, cid, url, name, folded, keyword, remote) "
                                     "VALUES ('t', '1', ?, 'n', 'n', ?, 'r')",
                                     {url, std::string(keyword)}));
        }
    }
    auto storage = openIn(dir);
    QVERIFY(storage);
    QCOMPARE(textsOf(*storage, "SELECT keyword FROM favourites ORDER BY id"),
             QStringList({QStringLiteral("other"), QStringLiteral("new")}));
    QVERIFY(!storage->execute("INSERT INTO favourites (time, cid, url, name, folded, keyword, remote) "
                              "VALUES ('t', '1', 'http://h/a.mp3', 'n', 'n', '', 'r')",
                              {}));
    QCOMPARE(countOf(*storage, "PRAGMA user_version"), 1);
}

QTEST_GUILESS_MAIN(TestServiceStorage)
#include "tst_service_storage.moc"
