// The storage contract, held by both backends alike (every test runs once on SQLite and once on
// a real PostgreSQL server started for this test): many writers at once, each row stored once and
// reported as stored; a failing statement does not take other writes along; collects and renames
// keep all of their writes or none, refuse rather than cut, and are idempotent; the notice tables
// stay bounded in rows and in text; the name search gives the rows and order of a plain scan, with
// and without what an instance keeps of its searches, and follows every change made through another
// instance at once; two instances share one database.

#include "service/storage/storage.h"
#include "service/text/text.h"
#include "support/testpostgres.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace tnk::service;

namespace {

constexpr int writers = 16;
constexpr int rowsEach = 60;
constexpr int SongCap = 3;

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

long long countOf(Storage& storage, const std::string& sql)
{
    std::vector<Storage::Row> rows;
    if (!storage.execute(sql, {}, nullptr, &rows) || rows.size() != 1) {
        qWarning("%s: %s", sql.c_str(), storage.lastError().c_str());
        return -1;
    }
    return std::get<long long>(rows[0][0]);
}

QStringList textsOf(Storage& storage, const char* sql)
{
    std::vector<Storage::Row> rows;
    QStringList texts;
    if (!storage.execute(sql, {}, nullptr, &rows))
        return {u"error: "_s + q(storage.lastError())};
    for (const Storage::Row& row : rows)
        texts << q(std::get<std::string>(row.at(0)));
    return texts;
}

// The collection as "cid url name" lines, newest first.
QStringList songsOf(Storage& storage)
{
    return textsOf(storage, "SELECT cid || ' ' || url || ' ' || name FROM favourites ORDER BY id DESC");
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

bool collect(Storage& storage, const std::string& cid, const std::string& url, const std::string& name,
             const std::string& keyword = {})
{
    return storage.addFavourite({0, {}, cid, url, name, keyword}, "127.0.0.1");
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

// The ways a search may be answered on PostgreSQL: from the matches the instance keeps, from the
// database when a key has more matches than it keeps, and with nothing kept at all.
std::vector<std::pair<const char*, StorageLimits>> searchWays()
{
    StorageLimits fewPerKey;
    fewPerKey.searchIdsPerKey = 3;
    StorageLimits nothingKept;
    nothingKept.searchCacheBytes = 0;
    return {{"kept", {}}, {"more than kept", fewPerKey}, {"nothing kept", nothingKept}};
}

QStringList namesOf(const FavouritePage& page)
{
    QStringList names;
    for (const Favourite& song : page.songs)
        names << q(song.name);
    return names;
}

} // namespace

class TestServiceStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();

    void concurrentWritersAllStored();
    void failingStatementSparesTheOthers();
    void noticeTablesKeepTheNewestRows();
    void noticeTextsCutOnCharacterBoundary();

    void collectAgainMovesToTheTop();
    void collectRefusals_data();
    void collectRefusals();
    void renameIsOneTransaction();

    void searchGivesTheScansRowsAndOrder();
    void searchPages();
    void searchFollowsChangesThroughAnotherInstance();
    void searchDuringCollects();
    void instancesShareOneDatabase();

private:
    bool postgres() const;
    // The database of the current test: a new file, or a new database on the test's server.
    QString database();
    std::unique_ptr<Storage> open(const StorageLimits& limits = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<tnk::test::TestPostgres> m_server;
    QString m_serverError;
    QString m_database;
    QString m_error;
};

void TestServiceStorage::initTestCase_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("postgresql") << u"postgresql"_s;
}

void TestServiceStorage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_database.clear();
}

bool TestServiceStorage::postgres() const
{
    QFETCH_GLOBAL(QString, backend);
    return backend == u"postgresql"_s;
}

QString TestServiceStorage::database()
{
    if (!m_database.isEmpty())
        return m_database;
    if (!postgres())
        return m_database = m_dir->filePath(u"service.db"_s);
    // One server for the whole program, started when the first test needs it. When it cannot
    // start, every PostgreSQL row fails with the reason.
    if (!m_server && m_serverError.isEmpty()) {
        m_server = std::make_unique<tnk::test::TestPostgres>();
        if (!m_server->start())
            m_serverError = m_server->errorString();
    }
    if (!m_serverError.isEmpty()) {
        m_error = u"PostgreSQL did not start: "_s + m_serverError;
        return {};
    }
    m_database = m_server->createDatabase();
    if (m_database.isEmpty())
        m_error = m_server->errorString();
    return m_database;
}

std::unique_ptr<Storage> TestServiceStorage::open(const StorageLimits& limits)
{
    const QString db = database();
    if (db.isEmpty())
        return nullptr;
    std::string error;
    auto storage = openStorage(db.toStdString(), error, limits);
    m_error = q(error);
    return storage;
}

void TestServiceStorage::concurrentWritersAllStored()
{
    auto storage = open();
    QVERIFY2(storage, qPrintable(m_error));

    std::atomic<int> noticesOk{0}, playsOk{0};
    writeFromThreads(*storage, noticesOk, playsOk);

    QCOMPARE(noticesOk.load(), writers * rowsEach);
    QCOMPARE(playsOk.load(), writers * rowsEach);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM notices"), writers * rowsEach);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM plays"), writers * rowsEach);
    // Each writer's rows, once each, with their own values.
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM (SELECT DISTINCT cid, version FROM notices) AS d"),
             writers * rowsEach);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM notices WHERE act = 9"), writers * rowsEach / 2);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM plays WHERE url NOT LIKE '%/' || "
                               "substr(name, 6) || '.mp3'"),
             0);
}

void TestServiceStorage::failingStatementSparesTheOthers()
{
    auto storage = open();
    QVERIFY2(storage, qPrintable(m_error));
    QVERIFY(storage->execute("DROP TABLE plays", {}));

    std::atomic<int> noticesOk{0}, playsOk{0};
    writeFromThreads(*storage, noticesOk, playsOk);

    QCOMPARE(playsOk.load(), 0);
    QVERIFY2(q(storage->lastError()).contains(u"plays"_s), storage->lastError().c_str());
    QCOMPARE(noticesOk.load(), writers * rowsEach);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM notices"), writers * rowsEach);
}

void TestServiceStorage::noticeTablesKeepTheNewestRows()
{
    StorageLimits limits;
    limits.noticeRows = 7;
    auto storage = open(limits);
    QVERIFY2(storage, qPrintable(m_error));

    // Many writers at once: each table ends with exactly the newest rows.
    std::atomic<int> noticesOk{0}, playsOk{0};
    writeFromThreads(*storage, noticesOk, playsOk);
    QCOMPARE(noticesOk.load(), writers * rowsEach);
    QCOMPARE(playsOk.load(), writers * rowsEach);
    for (const std::string table : {"notices", "plays"}) {
        QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM " + table), limits.noticeRows);
        QCOMPARE(countOf(*storage, "SELECT MAX(id) - MIN(id) + 1 FROM " + table), limits.noticeRows);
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
    auto storage = open();
    QVERIFY2(storage, qPrintable(m_error));
    const size_t limit = storage->limits().textBytes;
    QCOMPARE(limit, size_t(2048));

    const std::string wide = repeated("\xE6\x9E\x97", 1000); // 3000 bytes of three-byte characters
    const std::string exact(limit, 'a');
    QVERIFY(storage->addPlay({wide, "http://h/" + wide, exact, wide}));
    QVERIFY(storage->addNotice({wide, 1, wide, wide}));
    // A rename's address and name are refused when too long (see renameIsOneTransaction); its
    // client number and peer are cut.
    QCOMPARE(storage->renameFavourites({wide, "u", exact, wide}), 0);

    // Whole characters only: 682 of them fill 2046 bytes.
    const QString cut = q(wide.substr(0, 2046));
    const QString cutUrl = q(("http://h/" + wide).substr(0, 9 + 2037));
    QCOMPARE(textsOf(*storage, "SELECT cid || '|' || url || '|' || name || '|' || remote FROM plays"),
             QStringList(cut + u'|' + cutUrl + u'|' + q(exact) + u'|' + cut));
    QCOMPARE(textsOf(*storage, "SELECT cid || '|' || version || '|' || remote FROM notices"),
             QStringList(cut + u'|' + cut + u'|' + cut));
    QCOMPARE(textsOf(*storage, "SELECT cid || '|' || url || '|' || name || '|' || remote FROM renames"),
             QStringList(cut + u"|u|"_s + q(exact) + u'|' + cut));
}

void TestServiceStorage::collectAgainMovesToTheTop()
{
    auto storage = open();
    QVERIFY2(storage, qPrintable(m_error));
    QVERIFY(collect(*storage, "1", "http://h/a.mp3", "A", "first"));
    QVERIFY(collect(*storage, "1", "http://h/b.mp3", "B"));
    QVERIFY(collect(*storage, "2", "http://h/a.mp3", "A"));
    // Again, and once more as a retry would: one row each time, on top, with the newest keyword.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(collect(*storage, "1", "http://h/a.mp3", "A", "again"));
        QCOMPARE(songsOf(*storage),
                 QStringList({u"1 http://h/a.mp3 A"_s, u"2 http://h/a.mp3 A"_s, u"1 http://h/b.mp3 B"_s}));
    }
    const FavouritePage found = storage->findFavourites("a", 1, 20);
    QCOMPARE(found.songs.size(), size_t(2));
    QCOMPARE(q(found.songs.front().keyword), u"again"_s);
    QVERIFY(QDateTime::fromString(q(found.songs.front().time), Qt::ISODateWithMs).isValid());
    QVERIFY(q(found.songs.front().time).endsWith(u'Z'));
}

void TestServiceStorage::collectRefusals_data()
{
    QTest::addColumn<QString>("cid");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stored");

    const QString url = u"http://h/"_s;
    // Client "full" holds SongCap songs (full/0 .. full/2) before each row.
    QTest::newRow("address at the limit")
        << u"2"_s << url + QString(2048 - url.size(), u'a') << u"n"_s << true;
    QTest::newRow("address over the limit")
        << u"2"_s << url + QString(2049 - url.size(), u'a') << u"n"_s << false;
    QTest::newRow("name of 682 three-byte characters") << u"2"_s << url << QString(682, u'林') << true;
    QTest::newRow("name over the limit by a character") << u"2"_s << url << QString(683, u'林') << false;
    QTest::newRow("client number over the limit") << QString(2049, u'9') << url << u"n"_s << false;
    QTest::newRow("new song of a full client") << u"full"_s << url + u"new"_s << u"n"_s << false;
    QTest::newRow("song a full client holds") << u"full"_s << url + u"full/0"_s << u"n"_s << true;
    QTest::newRow("another client beside a full one") << u"2"_s << url + u"new"_s << u"n"_s << true;
}

void TestServiceStorage::collectRefusals()
{
    QFETCH(QString, cid);
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(bool, stored);
    StorageLimits limits;
    limits.songsPerClient = SongCap;
    auto storage = open(limits);
    QVERIFY2(storage, qPrintable(m_error));
    for (int i = 0; i < SongCap; ++i)
        QVERIFY(collect(*storage, "full", "http://h/full/" + std::to_string(i), "n"));
    const QStringList before = songsOf(*storage);

    QCOMPARE(collect(*storage, cid.toStdString(), url.toStdString(), name.toStdString()), stored);
    const QStringList after = songsOf(*storage);
    if (!stored) {
        QCOMPARE(after, before);
        QVERIFY2(q(storage->lastError()).contains(u"refused"_s), storage->lastError().c_str());
        return;
    }
    QCOMPARE(after.value(0), cid + u' ' + url + u' ' + name);
    QCOMPARE(after.size(), before.size() + (before.contains(after.value(0)) ? 0 : 1));
}

void TestServiceStorage::renameIsOneTransaction()
{
    auto storage = open();
    QVERIFY2(storage, qPrintable(m_error));
    const std::string url = "http://h/a.mp3";
    QVERIFY(collect(*storage, "1", url, "old"));
    QVERIFY(collect(*storage, "2", url, "other"));
    QVERIFY(collect(*storage, "1", "http://h/b.mp3", "B"));
    QVERIFY(collect(*storage, "1", url, "older name"));
    const QStringList before = songsOf(*storage);

    // The update of the collection fails: the rename's own row goes with it.
    if (postgres()) {
        QVERIFY(storage->execute("CREATE FUNCTION frozen() RETURNS trigger LANGUAGE plpgsql AS "
                                 "'BEGIN RAISE EXCEPTION ''collection frozen''; END'",
                                 {}));
        QVERIFY(storage->execute("CREATE TRIGGER frozen BEFORE UPDATE ON favourites "
                                 "FOR EACH ROW EXECUTE FUNCTION frozen()",
                                 {}));
    } else {
        QVERIFY(storage->execute("CREATE TRIGGER frozen BEFORE UPDATE ON favourites "
                                 "BEGIN SELECT RAISE(ABORT, 'collection frozen'); END",
                                 {}));
    }
    QCOMPARE(storage->renameFavourites({"1", url, "new", "127.0.0.1"}), -1);
    QVERIFY2(q(storage->lastError()).contains(u"collection frozen"_s), storage->lastError().c_str());
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM renames"), 0);
    QCOMPARE(songsOf(*storage), before);

    // A name the collection could only keep cut is refused whole.
    QVERIFY(storage->execute(postgres() ? "DROP TRIGGER frozen ON favourites" : "DROP TRIGGER frozen", {}));
    QCOMPARE(storage->renameFavourites({"1", url, std::string(2049, 'n'), "127.0.0.1"}), -1);
    QVERIFY2(q(storage->lastError()).contains(u"refused"_s), storage->lastError().c_str());
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM renames"), 0);
    QCOMPARE(songsOf(*storage), before);

    // Every client's entries are renamed; client 1's two names become one song where its newest
    // entry stood.
    QCOMPARE(storage->renameFavourites({"1", url, "new", "127.0.0.1"}), 2);
    QCOMPARE(countOf(*storage, "SELECT COUNT(*) FROM renames"), 1);
    QCOMPARE(songsOf(*storage),
             QStringList({u"1 http://h/a.mp3 new"_s, u"1 http://h/b.mp3 B"_s, u"2 http://h/a.mp3 new"_s}));
    const FavouritePage found = storage->findFavourites("NEW", 1, 20);
    QCOMPARE(found.total, 2);
}

void TestServiceStorage::searchGivesTheScansRowsAndOrder()
{
    auto storage = open();
    QVERIFY2(storage, qPrintable(m_error));
    // Names built from few pieces, so that keys of every length match some and miss others; the
    // pieces hold what an index or a pattern could read differently from a plain scan: case,
    // Chinese, blanks, LIKE's and FTS's special characters, quotes.
    const QStringList pieces = {u"a"_s,  u"B"_s,  u"ab"_s, u"林"_s, u"夏"_s, u" "_s, u"%"_s,  u"_"_s,
                                u"\\"_s, u"\""_s, u"'"_s,  u"*"_s,  u"Ä"_s,  u"ß"_s, u"ss"_s, u"-"_s};
    QRandomGenerator random(17);
    auto randomText = [&](int longest) {
        QString text;
        for (int n = random.bounded(longest) + 1; n > 0; --n)
            text += pieces.at(random.bounded(pieces.size()));
        return text.toStdString();
    };
    // The reference: every song, newest first, kept by a plain substring test of the folded texts.
    // Songs are collected, collected again (which moves them to the top) and renamed (which
    // changes their folded names), so that the index follows every kind of change.
    std::vector<std::pair<std::string, std::string>> songs; // url, name; newest last
    for (int i = 0; i < 300; ++i) {
        const bool again = i % 5 == 4;
        const std::string url = again ? songs[random.bounded(int(songs.size()))].first
                                      : "http://h/" + std::to_string(random.bounded(200));
        const std::string name = again ? std::find_if(songs.begin(), songs.end(),
                                                      [&](const auto& song) { return song.first == url; })
                                             ->second
                                       : randomText(6);
        QVERIFY2(collect(*storage, "1", url, name), storage->lastError().c_str());
        const auto same = std::find(songs.begin(), songs.end(), std::pair(url, name));
        if (same != songs.end())
            songs.erase(same);
        songs.emplace_back(url, name);
        if (i % 7 != 6)
            continue;
        // A rename: the address's newest entry takes the name where it stands, the others go.
        const std::string renamed = randomText(6);
        QVERIFY(storage->renameFavourites({"1", url, renamed, "r"}) == 1);
        songs.erase(std::remove_if(songs.begin(), songs.end() - 1,
                                   [&](const auto& song) { return song.first == url; }),
                    songs.end() - 1);
        songs.back().second = renamed;
    }
    std::vector<std::string> keys = {"",   "A",  "ab", "aB ", "林夏", "%", "_",
                                     "\\", "\"", "'",  "a%b", "SS",   "ẞ"};
    for (int i = 0; i < 60; ++i)
        keys.push_back(randomText(5));

    for (const auto& [way, limits] : searchWays()) {
        const auto reader = open(limits);
        QVERIFY2(reader, qPrintable(m_error));
        for (const std::string& key : keys) {
            QStringList expected;
            for (auto it = songs.rbegin(); it != songs.rend(); ++it) {
                if (foldCase(it->second).find(foldCase(key)) != std::string::npos)
                    expected << q(it->first + ' ' + it->second);
            }
            const FavouritePage found = reader->findFavourites(key, 1, 1000);
            QVERIFY2(found.ok, reader->lastError().c_str());
            QStringList listed;
            for (const Favourite& song : found.songs)
                listed << q(song.url + ' ' + song.name);
            QVERIFY2(listed == expected,
                     qPrintable(u"%1, key \"%2\": %3 listed, %4 expected"_s.arg(QLatin1StringView(way))
                                    .arg(q(key))
                                    .arg(listed.size())
                                    .arg(expected.size())));
            QCOMPARE(found.total, expected.size());
        }
    }
}

void TestServiceStorage::searchPages()
{
    auto storage = open();
    QVERIFY2(storage, qPrintable(m_error));
    for (int i = 1; i <= 25; ++i)
        QVERIFY(collect(*storage, "1", "http://h/" + std::to_string(i), "Song " + std::to_string(i)));
    QVERIFY(collect(*storage, "1", "http://h/o", "Other"));

    for (const auto& [way, limits] : searchWays()) {
        qInfo("%s", way);
        const auto reader = open(limits);
        QVERIFY2(reader, qPrintable(m_error));
        const FavouritePage first = reader->findFavourites("song", 1, 20);
        QCOMPARE(first.total, 25);
        QCOMPARE(first.page, 1);
        QCOMPARE(namesOf(first).value(0), u"Song 25"_s);
        QCOMPARE(first.songs.size(), size_t(20));
        const FavouritePage second = reader->findFavourites("song", 2, 20);
        QCOMPARE(namesOf(second),
                 QStringList({u"Song 5"_s, u"Song 4"_s, u"Song 3"_s, u"Song 2"_s, u"Song 1"_s}));
        // A page past the end shows the last one; a page before the first, the first.
        QCOMPARE(reader->findFavourites("song", 99, 20).page, 2);
        QCOMPARE(namesOf(reader->findFavourites("song", 99, 20)), namesOf(second));
        QCOMPARE(reader->findFavourites("song", -3, 20).page, 1);
        QCOMPARE(namesOf(reader->findFavourites("song 1", 2, 5)),
                 QStringList({u"Song 14"_s, u"Song 13"_s, u"Song 12"_s, u"Song 11"_s, u"Song 10"_s}));
        // An empty key lists every song; no match is one empty page.
        QCOMPARE(reader->findFavourites("", 1, 20).total, 26);
        const FavouritePage none = reader->findFavourites("nothing", 3, 20);
        QVERIFY(none.ok);
        QCOMPARE(none.total, 0);
        QCOMPARE(none.page, 1);
        QVERIFY(none.songs.empty());
    }
}

void TestServiceStorage::searchFollowsChangesThroughAnotherInstance()
{
    // One instance lists while another changes the collection: each list shows the change at once,
    // whether the key's matches change or only what the songs hold. The writer trims its notice
    // tables on every notice.
    StorageLimits fewRows;
    fewRows.noticeRows = 1;
    auto writer = open(fewRows);
    QVERIFY2(writer, qPrintable(m_error));
    StorageLimits fewPerKey;
    fewPerKey.searchIdsPerKey = 3;
    std::unique_ptr<Storage> readers[] = {open(), open(fewPerKey)};
    QVERIFY2(readers[0] && readers[1], qPrintable(m_error));
    QVERIFY(collect(*writer, "1", "http://h/a", "moon a"));
    QVERIFY(collect(*writer, "1", "http://h/b", "moon b"));
    QVERIFY(collect(*writer, "2", "http://h/s", "sun"));

    struct Step
    {
        const char* change;
        std::function<bool(Storage&)> apply;
        QStringList moon; // the list of "MOON", newest first
    };
    const Step steps[] = {
        {"none", [](Storage&) { return true; }, {u"moon b"_s, u"moon a"_s}},
        {"a new song",
         [](Storage& s) { return collect(s, "2", "http://h/c", "Moon c"); },
         {u"Moon c"_s, u"moon b"_s, u"moon a"_s}},
        {"collected again",
         [](Storage& s) { return collect(s, "1", "http://h/a", "moon a", "again"); },
         {u"moon a"_s, u"Moon c"_s, u"moon b"_s}},
        {"renamed out of the key",
         [](Storage& s) {
             return s.renameFavourites({"1", "http://h/b", "star", "r"}) == 1;
         },
         {u"moon a"_s, u"Moon c"_s}},
        {"renamed within the key",
         [](Storage& s) {
             return s.renameFavourites({"1", "http://h/c", "moon z", "r"}) == 1;
         },
         {u"moon a"_s, u"moon z"_s}},
        {"renamed into the key, over the kept count",
         [](Storage& s) {
             return s.renameFavourites({"1", "http://h/s", "moon s", "r"}) == 1 &&
                    collect(s, "3", "http://h/d", "moon d");
         },
         {u"moon d"_s, u"moon a"_s, u"moon z"_s, u"moon s"_s}},
        {"deleted",
         [](Storage& s) {
             return s.execute("DELETE FROM favourites WHERE name = ?", {std::string("moon d")});
         },
         {u"moon a"_s, u"moon z"_s, u"moon s"_s}},
        {"notices trimmed",
         [](Storage& s) {
             return s.addNotice({"1", 1, std::nullopt, "r"}) && s.addNotice({"1", 9, std::nullopt, "r"}) &&
                    s.addPlay({"1", "http://h/a", "moon a", "r"}) &&
                    s.addPlay({"1", "http://h/a", "moon a", "r"});
         },
         {u"moon a"_s, u"moon z"_s, u"moon s"_s}},
    };
    for (const Step& step : steps) {
        QVERIFY2(step.apply(*writer),
                 qPrintable(QLatin1StringView(step.change) + u": "_s + q(writer->lastError())));
        for (const auto& reader : readers) {
            const FavouritePage found = reader->findFavourites("MOON", 1, 20);
            QVERIFY2(found.ok, reader->lastError().c_str());
            QVERIFY2(namesOf(found) == step.moon,
                     qPrintable(QLatin1StringView(step.change) + u": "_s + namesOf(found).join(u", "_s)));
            QCOMPARE(found.total, step.moon.size());
            // The last page of one song each, clamped from far past the end.
            const FavouritePage last = reader->findFavourites("moon", 50, 1);
            QCOMPARE(last.page, int(step.moon.size()));
            QCOMPARE(namesOf(last), QStringList{step.moon.back()});
        }
    }
    QCOMPARE(q(readers[0]->findFavourites("moon a", 1, 20).songs.at(0).keyword), u"again"_s);
    QCOMPARE(countOf(*writer, "SELECT COUNT(*) FROM notices"), 1);
}

void TestServiceStorage::searchDuringCollects()
{
    // Songs collected through one instance while another lists them: every list is one state of
    // the collection (as many songs as its total says, newest first, each holding the key), no
    // list shows fewer songs than one before it, and the last shows every song.
    auto writer = open();
    auto reader = open();
    QVERIFY2(writer && reader, qPrintable(m_error));
    constexpr int Songs = 120;
    std::atomic<bool> written{false};
    std::thread collecting([&] {
        for (int i = 0; i < Songs; ++i)
            collect(*writer, std::to_string(i % 7), "http://h/" + std::to_string(i),
                    "tune " + std::to_string(i));
        written = true;
    });
    long long seen = 0;
    QStringList faults;
    for (bool last = false; !last;) {
        last = written;
        const FavouritePage found = reader->findFavourites("TUNE", 1, 1000);
        if (!found.ok || found.total < seen || found.songs.size() != size_t(found.total))
            faults << u"%1 listed of %2, after %3"_s.arg(found.songs.size()).arg(found.total).arg(seen);
        for (size_t i = 0; i < found.songs.size(); ++i) {
            if (found.songs[i].name != "tune " + std::to_string(found.total - 1 - i))
                faults << u"%1 in place %2 of %3"_s.arg(q(found.songs[i].name)).arg(i).arg(found.total);
        }
        seen = found.total;
    }
    collecting.join();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 5).join(u"; "_s)));
    QCOMPARE(seen, Songs);
}

void TestServiceStorage::instancesShareOneDatabase()
{
    // Two instances open the same new database at once: one prepares it, the other waits.
    const QString db = database();
    QVERIFY2(!db.isEmpty(), qPrintable(m_error));
    std::unique_ptr<Storage> instances[2];
    std::string errors[2];
    {
        std::thread other([&] { instances[1] = openStorage(db.toStdString(), errors[1]); });
        instances[0] = openStorage(db.toStdString(), errors[0]);
        other.join();
    }
    QVERIFY2(instances[0], errors[0].c_str());
    QVERIFY2(instances[1], errors[1].c_str());

    // Clients collect through either instance, and a balancer sends some notices to both (a
    // retry): every song stands once, and both instances list the same.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 8; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 20; ++i) {
                const std::string cid = std::to_string(w);
                const std::string url = "http://h/" + cid + "/" + std::to_string(i);
                const std::string name = "song " + cid + " " + std::to_string(i);
                if (!collect(*instances[(w + i) % 2], cid, url, name))
                    ++failures;
                if (i % 3 == 0 && !collect(*instances[(w + i + 1) % 2], cid, url, name))
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    for (auto& instance : instances) {
        QCOMPARE(countOf(*instance, "SELECT COUNT(*) FROM favourites"), 8 * 20);
        QCOMPARE(
            countOf(*instance, "SELECT COUNT(*) FROM (SELECT DISTINCT cid, url, name FROM favourites) AS d"),
            8 * 20);
        QCOMPARE(instance->findFavourites("song", 1, 1000).total, 8 * 20);
    }
    QCOMPARE(instances[0]->findFavourites("song 3", 2, 7).songs.size(), size_t(7));
}

QTEST_GUILESS_MAIN(TestServiceStorage)
#include "tst_service_storage.moc"
