// The real service's library index: ready to answer before it is built, cached across restarts,
// kept current by watching the folders and by SIGHUP, over several folders. Libraries are made
// in the test from the demo songs under new names.
#include "support/httpget.h"
#include "support/resultpagereader.h"
#include "support/testservice.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;
using tnk::test::harvestResultPage;
using tnk::test::HttpAnswer;
using tnk::test::httpGet;
using tnk::test::rawHttpGet;
using tnk::test::TestService;

namespace {

const QString PaperPlane = u"林夏/纸飞机.mp3"_s;
const QString Lantern = u"Mira Hale/Lantern Street.mp3"_s;

QString demoSong(const QString& path)
{
    return qEnvironmentVariable("TUNOKA_SOURCE_DIR") + u"/data/demo-library/"_s + path;
}

bool copyTo(const QString& source, const QString& target)
{
    return QDir().mkpath(QFileInfo(target).path()) && QFile::copy(source, target);
}

// `count` songs named "<name> NNNN.mp3" in folders of 100 below `dir`: hard links of one copy,
// so that a large library costs no disk.
bool makeManySongs(const QString& dir, const QString& name, int count)
{
    const QString first = dir + u"/seed.bin"_s;
    if (!QFile::copy(demoSong(PaperPlane), first))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString folder = dir + u"/album %1"_s.arg(i / 100, 3, 10, QChar(u'0'));
        const QString path = folder + u"/%1 %2.mp3"_s.arg(name).arg(i, 4, 10, QChar(u'0'));
        if (!QDir().mkpath(folder) ||
            ::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0)
            return false;
    }
    return true;
}

HttpAnswer searchPage(const TestService& service, const QString& word)
{
    return httpGet(QUrl(u"http://localhost:%1/m?lm=-1&word=%2&pn=0"_s.arg(service.port()).arg(word)));
}

// The number of songs the result page for `word` reports; -1 when there was no page.
int foundCount(const TestService& service, const QString& word)
{
    const HttpAnswer answer = searchPage(service, word);
    if (answer.status != 200)
        return -1;
    static const QRegularExpression total(u"找到相关歌曲 (\\d+) 首"_s);
    const QRegularExpressionMatch match = total.match(QString::fromUtf8(answer.body));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The media addresses of the first result page for `word`, as the client harvests them.
QStringList mediaLinks(const TestService& service, const QString& word)
{
    QStringList links;
    const HttpAnswer answer = searchPage(service, word);
    for (const auto& song : harvestResultPage(QString::fromUtf8(answer.body), u"localhost"_s).songs)
        links.append(song.link);
    return links;
}

// "library indexed: 12 songs, 3 tags read, ..." as songs and tags read; {-1, -1} when no such line
// came in time.
QPair<int, int> waitForIndexLine(TestService& service, const QString& what)
{
    const QRegularExpression line(u"^tunoka-service library %1: (\\d+) songs, (\\d+) tags read"_s.arg(what));
    // Generous: only a hang should end the wait (6,000 songs take over 10 s in the sanitizer build
    // while other tests run).
    const QRegularExpressionMatch match = service.waitForOutput(line, 90000);
    if (!match.hasMatch())
        return {-1, -1};
    return {match.captured(1).toInt(), match.captured(2).toInt()};
}

} // namespace

class TestServiceLibrary : public QObject
{
    Q_OBJECT

private slots:
    void answersWhileIndexing();
    void restartReadsOnlyChangedFiles();
    void followsChangesInTheFolders();
    void sighupIndexesChangesWithoutWatching();
    void twoLibraryFolders();
};

// A library large enough that indexing takes a while: the configuration answer and a result page
// come at once, the page with the songs indexed so far, and later with all of them.
void TestServiceLibrary::answersWhileIndexing()
{
    constexpr int Songs = 6000;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeManySongs(dir.path(), u"track"_s, Songs));

    TestService service;
    QVERIFY2(service.start({u"--library"_s, dir.path()}, TestService::Wait::Listening),
             qPrintable(service.errorString()));
    const HttpAnswer config =
        rawHttpGet(service.port(), "/tnka/checkReg_1005.asp?softVersion=1.067&act=1&cid=7");
    QCOMPARE(config.status, 200);
    QVERIFY(config.body.contains("|@|"));
    const int during = foundCount(service, u"track"_s);
    QVERIFY2(during >= 0 && during < Songs, qPrintable(QString::number(during)));

    QCOMPARE(waitForIndexLine(service, u"indexed"_s), qMakePair(Songs, Songs));
    QCOMPARE(foundCount(service, u"track"_s), Songs);
}

// The index is kept in the database: a restart reads the tags of new and changed files only, and
// forgets removed ones.
void TestServiceLibrary::restartReadsOnlyChangedFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 12; ++i)
        QVERIFY(copyTo(demoSong(i % 2 ? PaperPlane : Lantern), dir.filePath(u"disc/song %1.mp3"_s.arg(i))));

    TestService first;
    QVERIFY2(first.start({u"--library"_s, dir.path()}, TestService::Wait::Listening),
             qPrintable(first.errorString()));
    QCOMPARE(waitForIndexLine(first, u"indexed"_s), qMakePair(12, 12));
    first.stop();
    QCOMPARE(first.query(u"SELECT COUNT(*) FROM library_files"_s).value(0).value(0).toLongLong(), 12LL);

    const QStringList again = {u"--library"_s, dir.path(), u"--db"_s, first.dbPath()};
    {
        TestService unchanged;
        QVERIFY2(unchanged.start(again, TestService::Wait::Listening), qPrintable(unchanged.errorString()));
        QCOMPARE(waitForIndexLine(unchanged, u"indexed"_s), qMakePair(12, 0));
        QCOMPARE(foundCount(unchanged, u"song"_s), 12);
    }

    QVERIFY(QFile::remove(dir.filePath(u"disc/song 7.mp3"_s)));
    QFile grown(dir.filePath(u"disc/song 1.mp3"_s));
    QVERIFY(grown.open(QIODevice::Append) && grown.write(QByteArray(100, '\0')) == 100);
    grown.close();
    QVERIFY(copyTo(demoSong(Lantern), dir.filePath(u"disc 2/newcomer.mp3"_s)));

    TestService changed;
    QVERIFY2(changed.start(again, TestService::Wait::Listening), qPrintable(changed.errorString()));
    QCOMPARE(waitForIndexLine(changed, u"indexed"_s), qMakePair(12, 2));
    QCOMPARE(foundCount(changed, u"newcomer"_s), 1);
    QCOMPARE(foundCount(changed, u"song 7"_s), 0);
    changed.stop();
    QCOMPARE(first
                 .query(u"SELECT COUNT(*) FROM library_files WHERE path = CAST(? AS BLOB)"_s,
                        {u"disc/song 7.mp3"_s})
                 .value(0)
                 .value(0)
                 .toLongLong(),
             0LL);
}

// Songs, lyric files and folders added, renamed and removed while the service runs.
void TestServiceLibrary::followsChangesInTheFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(copyTo(demoSong(Lantern), dir.filePath(u"old/lantern.mp3"_s)));
    TestService service;
    QVERIFY2(service.start({u"--library"_s, dir.path()}), qPrintable(service.errorString()));
    QCOMPARE(foundCount(service, u"zebra"_s), 0);

    // A new folder with a folder inside, and a song in that.
    QVERIFY(copyTo(demoSong(PaperPlane), dir.filePath(u"new album/disc 1/zebra song.mp3"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(foundCount(service, u"zebra"_s), 1, 5000);
    const QStringList links = mediaLinks(service, u"zebra"_s);
    QCOMPARE(links.size(), 1);
    QCOMPARE(httpGet(QUrl(links.first())).status, 200);

    QFile lyric(dir.filePath(u"new album/disc 1/zebra song.lrc"_s));
    QVERIFY(lyric.open(QIODevice::WriteOnly) && lyric.write("[00:01.00]斑马斑马\n") > 0);
    lyric.close();
    const QUrl lyricSearch(u"http://localhost:%1/lrc?word=zebra&pn=0"_s.arg(service.port()));
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(httpGet(lyricSearch).body).contains(u"斑马斑马"_s), 5000);

    QVERIFY(QFile::rename(dir.filePath(u"new album/disc 1/zebra song.mp3"_s),
                          dir.filePath(u"new album/disc 1/okapi song.mp3"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(foundCount(service, u"okapi"_s), 1, 5000);
    QCOMPARE(foundCount(service, u"zebra"_s), 0);

    QVERIFY(QDir(dir.path()).rename(u"new album"_s, u"moved album"_s));
    QTRY_VERIFY_WITH_TIMEOUT(mediaLinks(service, u"okapi"_s).value(0).contains(u"/moved%20album/"_s), 5000);
    QCOMPARE(httpGet(QUrl(mediaLinks(service, u"okapi"_s).value(0))).status, 200);
    // A song copied into the moved folder: its watches followed it.
    QVERIFY(copyTo(demoSong(Lantern), dir.filePath(u"moved album/disc 1/yak song.mp3"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(foundCount(service, u"yak"_s), 1, 5000);

    QVERIFY(QDir(dir.filePath(u"moved album"_s)).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(foundCount(service, u"okapi"_s), 0, 5000);
    QCOMPARE(foundCount(service, u"yak"_s), 0);
    QCOMPARE(foundCount(service, u"lantern"_s), 1);
}

// With --no-watch, changes wait for SIGHUP, which indexes only the difference.
void TestServiceLibrary::sighupIndexesChangesWithoutWatching()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(copyTo(demoSong(Lantern), dir.filePath(u"a/first.mp3"_s)));
    QVERIFY(copyTo(demoSong(Lantern), dir.filePath(u"a/second.mp3"_s)));
    TestService service;
    QVERIFY2(service.start({u"--library"_s, dir.path(), u"--no-watch"_s}), qPrintable(service.errorString()));

    QVERIFY(copyTo(demoSong(PaperPlane), dir.filePath(u"b/late arrival.mp3"_s)));
    QVERIFY(QFile::remove(dir.filePath(u"a/first.mp3"_s)));
    // Unwatched: no update comes by itself.
    QVERIFY(!service.waitForOutput(QRegularExpression(u"library updated"_s), 500).hasMatch());
    QCOMPARE(foundCount(service, u"late"_s), 0);

    QCOMPARE(::kill(static_cast<pid_t>(service.processId()), SIGHUP), 0);
    QCOMPARE(waitForIndexLine(service, u"rescanned"_s), qMakePair(2, 1));
    QCOMPARE(foundCount(service, u"late"_s), 1);
    QCOMPARE(foundCount(service, u"first"_s), 0);
    QVERIFY(service.isRunning());
}

// Two folders: both searched, the second's songs under "/media2/", even where both hold a file of
// the same name.
void TestServiceLibrary::twoLibraryFolders()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(first.isValid() && second.isValid());
    QVERIFY(copyTo(demoSong(Lantern), first.filePath(u"alpha one.mp3"_s)));
    QVERIFY(copyTo(demoSong(PaperPlane), second.filePath(u"alpha one.mp3"_s)));
    QVERIFY(copyTo(demoSong(PaperPlane), second.filePath(u"sub/beta two.mp3"_s)));
    QFile lyric(second.filePath(u"sub/beta two.lrc"_s));
    QVERIFY(lyric.open(QIODevice::WriteOnly) && lyric.write("[00:02.00]第二个文件夹\n") > 0);
    lyric.close();

    TestService service;
    QVERIFY2(service.start({u"--library"_s, first.path(), u"--library"_s, second.path()}),
             qPrintable(service.errorString()));
    const QString media = service.rootUrl();
    QStringList alpha = mediaLinks(service, u"alpha"_s);
    alpha.sort();
    QCOMPARE(alpha, (QStringList{media + u"media/alpha%20one.mp3"_s, media + u"media2/alpha%20one.mp3"_s}));
    QCOMPARE(httpGet(QUrl(alpha.at(0))).body.size(), QFileInfo(first.filePath(u"alpha one.mp3"_s)).size());
    QCOMPARE(httpGet(QUrl(alpha.at(1))).body.size(), QFileInfo(second.filePath(u"alpha one.mp3"_s)).size());

    QCOMPARE(mediaLinks(service, u"beta"_s), QStringList{media + u"media2/sub/beta%20two.mp3"_s});
    QCOMPARE(rawHttpGet(service.port(), "/media2/sub/beta%20two.mp3").status, 200);
    QCOMPARE(rawHttpGet(service.port(), "/media/sub/beta%20two.mp3").status, 404);
    QCOMPARE(rawHttpGet(service.port(), "/media1/alpha%20one.mp3").status, 404);
    QCOMPARE(rawHttpGet(service.port(), "/media3/alpha%20one.mp3").status, 404);
    const HttpAnswer lyricPage =
        httpGet(QUrl(u"http://localhost:%1/lrc?word=beta&pn=0"_s.arg(service.port())));
    QVERIFY(QString::fromUtf8(lyricPage.body).contains(u"第二个文件夹"_s));
}

QTEST_GUILESS_MAIN(TestServiceLibrary)
#include "tst_service_library.moc"
