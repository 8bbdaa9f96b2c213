// What only the SQLite backend has: its transaction helper, which keeps all of its statements or
// none, whatever ends the body; and files of the service's earlier versions, which open upgraded
// with every song kept (of duplicate songs, the newest).

#include "service/storage/sqlitestorage.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace tnk::service;

namespace {

QStringList textsOf(Storage& storage, const char* sql)
{
    std::vector<Storage::Row> rows;
    QStringList texts;
    if (!storage.execute(sql, {}, nullptr, &rows))
        return {u"error: "_s + QString::fromStdString(storage.lastError())};
    for (const Storage::Row& row : rows)
        texts << QString::fromStdString(std::get<std::string>(row.at(0)));
    return texts;
}

// The tables as the first version of the service made them. Its collection had no unique songs:
// collecting again added a row.
const char* const firstSchema = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE notices (id INTEGER PRIMARY KEY, time TEXT NOT NULL, cid TEXT NOT NULL,
    act INTEGER NOT NULL, version TEXT, remote TEXT NOT NULL);
CREATE TABLE plays (id INTEGER PRIMARY KEY, time TEXT NOT NULL, cid TEXT NOT NULL, url TEXT NOT NULL,
    name TEXT NOT NULL, remote TEXT NOT NULL);
CREATE TABLE favourites (id INTEGER PRIMARY KEY, time TEXT NOT NULL, cid TEXT NOT NULL,
    url TEXT NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL, keyword TEXT NOT NULL,
    remote TEXT NOT NULL);
CREATE INDEX favourites_url ON favourites (url);
CREATE TABLE renames (id INTEGER PRIMARY KEY, time TEXT NOT NULL, cid TEXT NOT NULL, url TEXT NOT NULL,
    name TEXT NOT NULL, remote TEXT NOT NULL);
)sql";

// What the second version added, counted in PRAGMA user_version.
const char* const secondVersion = "CREATE UNIQUE INDEX favourites_song ON favourites (cid, url, name);"
                                  "PRAGMA user_version = 1;";

bool runOn(const QString& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        qWarning("%s", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

std::string song(int id, const char* cid, const char* url, const char* name, const char* keyword)
{
    return "INSERT INTO favourites VALUES (" + std::to_string(id) + ", '2024-05-01T12:00:00.000Z', '" + cid +
           "', '" + url + "', '" + name + "', lower('" + name + "'), '" + keyword + "', '127.0.0.1');";
}

} // namespace

class TestServiceSqlite : public QObject
{
    Q_OBJECT

private slots:
    void transactionKeepsAllOrNothing();
    void olderFilesAreUpgraded_data();
    void olderFilesAreUpgraded();
    void newerFileIsLeftAlone();
};

void TestServiceSqlite::transactionKeepsAllOrNothing()
{
    QTemporaryDir dir;
    std::string error;
    auto storage = SqliteStorage::open(dir.filePath(u"service.db"_s).toStdString(), error);
    QVERIFY2(storage, error.c_str());
    const char* const insert =
        "INSERT INTO renames (time, cid, url, name, remote) VALUES ('t', ?, 'u', 'n', 'r')";
    auto renames = [&] {
        return textsOf(*storage, "SELECT cid FROM renames ORDER BY id");
    };

    // A failing second statement takes the first one with it.
    QVERIFY(!storage->transaction([&](SqliteStorage::Transaction& t) {
        return t.execute(insert, {std::string("first")}) && t.execute("INSERT INTO missing VALUES (1)", {});
    }));
    QVERIFY(QString::fromStdString(storage->lastError()).contains(u"missing"_s));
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
    QCOMPARE(renames(), QStringList({u"a"_s, u"b"_s}));
}

void TestServiceSqlite::olderFilesAreUpgraded_data()
{
    QTest::addColumn<bool>("duplicates");
    QTest::addColumn<std::string>("upgrades"); // what later versions ran on the file
    QTest::newRow("first version, no version number") << true << std::string();
    QTest::newRow("second version, user_version 1") << false << std::string(secondVersion);
}

void TestServiceSqlite::olderFilesAreUpgraded()
{
    QFETCH(bool, duplicates);
    QFETCH(std::string, upgrades);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"service.db"_s);
    std::string rows = song(2, "1", "http://h/b.mp3", "Other Song", "") +
                       song(3, "1", "http://h/a.mp3", "Moon River", "new") +
                       song(4, "2", "http://h/a.mp3", "Moon River", "");
    if (duplicates)
        rows += song(1, "1", "http://h/a.mp3", "Moon River", "old");
    rows += "INSERT INTO plays VALUES (1, 't', '1', 'http://h/a.mp3', 'Moon River', 'r');";
    QVERIFY(runOn(path, firstSchema + upgrades + rows));

    std::string error;
    auto storage = SqliteStorage::open(path.toStdString(), error);
    QVERIFY2(storage, error.c_str());
    // Client 1's duplicate is one song, its newest row; nothing else was lost.
    const QStringList songs = {u"2 Moon River"_s, u"1 Moon River new"_s, u"1 Other Song"_s};
    QCOMPARE(textsOf(*storage,
                     "SELECT cid || ' ' || name || rtrim(' ' || keyword) FROM favourites ORDER BY id DESC"),
             songs);
    QCOMPARE(textsOf(*storage, "SELECT name FROM plays"), QStringList(u"Moon River"_s));
    QCOMPARE(textsOf(*storage, "SELECT CAST(version AS TEXT) FROM schema_version"), QStringList(u"2"_s));
    // The upgraded file serves: found by a part of the name, collected again without a second row.
    const FavouritePage found = storage->findFavourites("MOON RIV", 1, 20);
    QCOMPARE(found.total, 2);
    QVERIFY(storage->addFavourite({0, {}, "1", "http://h/b.mp3", "Other Song", ""}, "r"));
    QCOMPARE(textsOf(*storage, "SELECT name FROM favourites ORDER BY id DESC").value(0), u"Other Song"_s);
    QCOMPARE(textsOf(*storage, "SELECT COUNT(*) || '' FROM favourites"), QStringList(u"3"_s));

    // Opened again, there is nothing left to do.
    storage.reset();
    storage = SqliteStorage::open(path.toStdString(), error);
    QVERIFY2(storage, error.c_str());
    QCOMPARE(storage->findFavourites("moon", 1, 20).total, 2);
}

void TestServiceSqlite::newerFileIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"service.db"_s);
    QVERIFY(runOn(path, std::string(firstSchema) + "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                                                   "INSERT INTO schema_version VALUES (99);"));
    std::string error;
    QVERIFY(!SqliteStorage::open(path.toStdString(), error));
    QVERIFY2(QString::fromStdString(error).contains(u"newer"_s), error.c_str());
    QVERIFY(runOn(path, "SELECT version FROM schema_version WHERE version = 99"));
}

QTEST_GUILESS_MAIN(TestServiceSqlite)
#include "tst_service_sqlite.moc"
