// What only the SQLite backend has: its transaction helper, which keeps all of its statements or
// none, whatever ends the body.

#include "service/storage/sqlitestorage.h"

#include <QTemporaryDir>
#include <QtTest>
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

} // namespace

class TestServiceSqlite : public QObject
{
    Q_OBJECT

private slots:
    void transactionKeepsAllOrNothing();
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

QTEST_GUILESS_MAIN(TestServiceSqlite)
#include "tst_service_sqlite.moc"
