// The search engine and the media host of the real service, over HTTP, on the demo library and
// on libraries made for a test.
#include "support/httpget.h"
#include "support/resultpagereader.h"
#include "support/testservice.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using tnk::test::harvestResultPage;
using tnk::test::HttpAnswer;
using tnk::test::httpGet;
using tnk::test::rawHttpGet;
using tnk::test::rawHttpRequest;
using tnk::test::TestService;

namespace {

// Joins the TUNOKA_SOURCE_DIR environment variable with the demo library folder. The result ends
// in a slash, so callers append a library-relative path such as "林夏/纸飞机.mp3" directly.
QString demoLibrary()
{
    return qEnvironmentVariable("TUNOKA_SOURCE_DIR") + u"/data/demo-library/"_s;
}

// The size text a harvested row carries for a file of this many bytes.
QString harvestedSize(qint64 bytes)
{
    // Files of at least 1,048,576 bytes are shown in mebibytes with one decimal. For example,
    // 3,250,000 bytes gives 3250000 / 1048576 = 3.099…, printed "3.1M".
    if (bytes >= 1024 * 1024)
        return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + u"M"_s;
    // Smaller files are rounded up to whole kibibytes. For example, 1,025 bytes gives (1025 +
    // 1023) / 1024 = 2, so "2k"; exactly 1,024 bytes gives "1k", and 0 bytes gives "0k".
    return QString::number((bytes + 1023) / 1024) + u"k"_s;
}

// The library path a harvested media address names: decoded, "./" segments resolved.
QString libraryPath(const TestService& service, const QString& link)
{
    // Only links under the service's root address plus "media/" are taken apart. Any other link
    // comes back as a marked text that no expected row can equal, so the failed comparison shows
    // the odd link.
    const QString prefix = service.rootUrl() + u"media/"_s;
    if (!link.startsWith(prefix))
        return u"(not a media address: "_s + link + u")"_s;
    // The rest of the link is percent-decoded and read as UTF-8. toLatin1 keeps every character
    // only while the link is plain ASCII, as a percent-encoded address is.
    QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(link.mid(prefix.size()).toLatin1()));
    // This is a loop because one replace pass leaves overlapping runs behind: "a/././b" becomes
    // "a/./b" after the first pass and "a/b" after the second.
    while (path.contains(u"/./"_s))
        path.replace(u"/./"_s, u"/"_s);
    // A leading "./" has no slash before it, so the loop above misses it. For example,
    // "./a/./b.mp3" becomes "./a/b.mp3" in the loop and "a/b.mp3" here.
    if (path.startsWith(u"./"_s))
        path.remove(0, 2);
    return path;
}

// Each harvested row as "path|title|size", the path lower-cased as the client leaves it.
QStringList harvestedRows(const TestService& service, const QByteArray& page)
{
    QStringList rows;
    // Each song the harvester finds with host "localhost" becomes one row in the same
    // "path|title|size" form that expectedRows builds, so the two lists compare directly. Title
    // and size are taken as the harvester gives them.
    for (const auto& song : harvestResultPage(QString::fromUtf8(page), u"localhost"_s).songs)
        rows.append(libraryPath(service, song.link) + u'|' + song.title + u'|' + song.size);
    return rows;
}

// What the harvester must get for these files of a library folder: "path|title|size".
QStringList expectedRows(const QString& library, const QList<QPair<QString, QString>>& songs)
{
    QStringList rows;
    // The path is lower-cased to match the harvested link, while the size is read from the file on
    // disk. Expectations therefore follow whatever the library's files hold; a missing file has
    // size 0 and gives "0k".
    for (const auto& [path, title] : songs)
        rows.append(path.toLower() + u'|' + title + u'|' + harvestedSize(QFileInfo(library + path).size()));
    return rows;
}

// Takes its list by value and returns it sorted. The tests then compare result sets without
// depending on the order in which the service lists songs.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Lists the demo library's songs that a search for this singer must give, as library path and
// expected title. The duet in its own folder is in both this list and MiraHale, so one file is
// expected under both singers' searches. The .wma file is the only entry only() keeps for the wma
// format.
const QList<QPair<QString, QString>> LinXia = {
    {u"林夏/林夏 - 雨后的街.mp3"_s, u"雨后的街"_s},
    {u"林夏/纸飞机.mp3"_s, u"纸飞机"_s},
    {u"林夏/夏日信笺.wma"_s, u"夏日信笺"_s},
    {u"合唱 Duets/Two Cities.mp3"_s, u"two cities 双城"_s},
};

// Latin titles are expected in lower case, and without the "Mira Hale - " prefix that the first
// file name carries.
const QList<QPair<QString, QString>> MiraHale = {
    {u"Mira Hale/Mira Hale - Paper Boats.mp3"_s, u"paper boats"_s},
    {u"Mira Hale/Blue Window.mp3"_s, u"blue window"_s},
    {u"Mira Hale/Lantern Street.mp3"_s, u"lantern street"_s},
    {u"合唱 Duets/Two Cities.mp3"_s, u"two cities 双城"_s},
};

// Keeps the entries whose path ends with the extension, compared with case. For example,
// only(LinXia, ".mp3") leaves three of the four songs.
QList<QPair<QString, QString>> only(const QList<QPair<QString, QString>>& songs, const QString& extension)
{
    QList<QPair<QString, QString>> result;
    for (const auto& song : songs) {
        if (song.first.endsWith(extension))
            result.append(song);
    }
    return result;
}

// A value of the configuration the service hands out ("strbeginflag"), as the client reads it.
QString configValue(const TestService& service, const QString& key)
{
    // Each call fetches the configuration page afresh, so a test that reads three values makes
    // three requests.
    const HttpAnswer answer =
        httpGet(QUrl(service.serviceBase() + u"checkReg_1005.asp?softVersion=1.067β&act=1&cid=1"_s));
    const QString page = QString::fromUtf8(answer.body);
    // Adding 6 steps past the six characters of "<body>" to the first record.
    const qsizetype body = page.indexOf(u"<body>"_s) + 6;
    // The records are lower-cased as a whole, so keys compare with lower-case names and values
    // also come back lower-cased. Chinese text and the already lower-case "[div class=…]" flags
    // are unchanged by this.
    const QString records = page.mid(body, page.indexOf(u"</body>"_s) - body).toLower().trimmed();
    // Records are split at backslashes, and each key ends at the first "|@|". For example,
    // "defaultsinger|@|林夏" gives key "defaultsinger" and value "林夏"; section(…, 1) keeps
    // everything after that separator. The empty record after the trailing backslash never
    // matches.
    for (const QString& record : records.split(u'\\')) {
        if (record.section(u"|@|"_s, 0, 0) == key)
            return record.section(u"|@|"_s, 1);
    }
    return {};
}

} // namespace

class TestServiceEngineHttp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void searchGivesTheSingersSongs();
    void keywords_data();
    void keywords();
    void formats_data();
    void formats();
    void noMatch();
    void pagesOfALargeLibrary();

    void ranges();
    void head();
    void mediaTypesAndSpellings_data();
    void mediaTypesAndSpellings();
    void mediaNotFound_data();
    void mediaNotFound();

    void lyricPage_data();
    void lyricPage();
    void lyricNotFound();

private:
    // Started once in initTestCase and shared by every slot. The tests that need a library of
    // their own start a second TestService.
    TestService m_service; // the demo library
};

void TestServiceEngineHttp::initTestCase()
{
    // A failing initTestCase makes Qt Test skip every test function, so no slot runs without a
    // started service.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

// The default singer's songs, read with the client's rules, and each address fetched back.
void TestServiceEngineHttp::searchGivesTheSingersSongs()
{
    // Builds the search address as the client does: first URL part, default singer, second part,
    // then the page offset "0". The configuration writes "&" as "&amp;", which is turned back
    // here.
    const QString search = configValue(m_service, u"strsearchurl1"_s).replace(u"&amp;"_s, u"&"_s) +
                           configValue(m_service, u"defaultsinger"_s) +
                           configValue(m_service, u"strsearchurl2"_s).replace(u"&amp;"_s, u"&"_s) + u"0"_s;
    // Pins the whole address, host and port included, so a change in any of the three records
    // shows up here.
    QCOMPARE(search, u"http://localhost:%1/m?lm=-1&word=林夏&pn=0"_s.arg(m_service.port()));
    const HttpAnswer answer = httpGet(QUrl(search));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("text/html; charset=utf-8"));

    const auto harvest = harvestResultPage(QString::fromUtf8(answer.body), u"localhost"_s);
    // The page's size-cell count must equal LinXia's four songs, in addition to the harvested rows
    // matching.
    QCOMPARE(harvest.sizeCells, static_cast<int>(LinXia.size()));
    QCOMPARE(sorted(harvestedRows(m_service, answer.body)), sorted(expectedRows(demoLibrary(), LinXia)));

    // Every harvested link is fetched back. Its body must equal the file on disk byte for byte,
    // with a Content-Length equal to the file's size.
    for (const auto& song : harvest.songs) {
        const HttpAnswer media = httpGet(QUrl(song.link));
        QCOMPARE(media.status, 200);
        // The link is lower-cased; the file's own name is not.
        QFile file;
        // Finds the LinXia entry whose lower-cased path equals the link's path, so the file can be
        // opened under its real name. If none matches, the name stays empty, open fails, and the
        // link is reported.
        for (const auto& [path, title] : LinXia) {
            if (path.toLower() == libraryPath(m_service, song.link))
                file.setFileName(demoLibrary() + path);
        }
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(song.link));
        QCOMPARE(media.body, file.readAll());
        QCOMPARE(media.header("Content-Length").toLongLong(), file.size());
    }
}

void TestServiceEngineHttp::keywords_data()
{
    // Each target is sent byte for byte. The percent-encoded row must give the same rows as the
    // raw UTF-8 one, and "%20" and "+" both stand for a blank. Capitals must match lower-case
    // titles, and a title alone finds its one song. An untagged song is found by its file name,
    // with its title being that name without ".mp3".
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("rows");
    const QStringList linXia = expectedRows(demoLibrary(), LinXia);
    const QStringList miraHale = expectedRows(demoLibrary(), MiraHale);
    QTest::newRow("raw UTF-8") << QByteArray("/m?lm=-1&word=林夏&pn=0") << linXia;
    QTest::newRow("percent-encoded") << QByteArray("/m?lm=-1&word=%E6%9E%97%E5%A4%8F&pn=0") << linXia;
    QTest::newRow("two words") << QByteArray("/m?lm=-1&word=mira%20hale&pn=0") << miraHale;
    QTest::newRow("capitals, form blanks") << QByteArray("/m?lm=-1&word=MIRA+HALE&pn=0") << miraHale;
    QTest::newRow("title") << QByteArray("/m?lm=-1&word=%E7%BA%B8%E9%A3%9E%E6%9C%BA&pn=0")
                           << expectedRows(demoLibrary(), {{u"林夏/纸飞机.mp3"_s, u"纸飞机"_s}});
    QTest::newRow("file name of an untagged song")
        << QByteArray("/m?lm=-1&word=%E6%99%A8%E5%85%89&pn=0")
        << expectedRows(demoLibrary(), {{u"晨光练习曲 demo.mp3"_s, u"晨光练习曲 demo"_s}});
}

void TestServiceEngineHttp::keywords()
{
    QFETCH(QByteArray, target);
    QFETCH(QStringList, rows);
    // rawHttpGet sends the target's bytes unchanged, which the raw UTF-8 row needs; a QUrl would
    // re-encode them.
    const HttpAnswer answer = rawHttpGet(m_service.port(), target);
    QCOMPARE(answer.status, 200);
    QCOMPARE(sorted(harvestedRows(m_service, answer.body)), sorted(rows));
}

void TestServiceEngineHttp::formats_data()
{
    // lm picks the format: 0 keeps mp3, 1 keeps rm, 2 keeps wma, and -1 keeps every format. An asf
    // file counts under -1 but not under lm=2.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("mp3") << u"lm=0&word=林夏"_s << expectedRows(demoLibrary(), only(LinXia, u".mp3"_s));
    // LinXia holds no .rm file, so the lm=1 answer must be empty.
    QTest::newRow("rm") << u"lm=1&word=林夏"_s << QStringList();
    QTest::newRow("wma") << u"lm=2&word=林夏"_s << expectedRows(demoLibrary(), only(LinXia, u".wma"_s));
    QTest::newRow("all, with an asf")
        << u"lm=-1&word=juniper"_s
        << expectedRows(demoLibrary(),
                        {{u"Juniper Lane/Coffee at Noon.mp3"_s, u"coffee at noon"_s},
                         {u"Juniper Lane/Juniper Lane - Slow Train Home.asf"_s, u"slow train home"_s}});
    QTest::newRow("wma leaves out asf") << u"lm=2&word=juniper"_s << QStringList();
}

void TestServiceEngineHttp::formats()
{
    QFETCH(QString, query);
    QFETCH(QStringList, rows);
    // The query is appended to the address text, and QUrl encodes its Chinese keyword, unlike the
    // raw targets used in keywords.
    const HttpAnswer answer =
        httpGet(QUrl(u"http://localhost:%1/m?"_s.arg(m_service.port()) + query + u"&pn=0"_s));
    QCOMPARE(answer.status, 200);
    QCOMPARE(sorted(harvestedRows(m_service, answer.body)), sorted(rows));
}

void TestServiceEngineHttp::noMatch()
{
    // A keyword that nothing matches still answers 200. The page carries a message quoting the
    // keyword and no song or size cell for the harvester.
    const HttpAnswer answer =
        httpGet(QUrl(u"http://localhost:%1/m?lm=-1&word=没有这首歌&pn=0"_s.arg(m_service.port())));
    QCOMPARE(answer.status, 200);
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY(page.contains(u"没有找到与“没有这首歌”相关的歌曲"_s));
    const auto harvest = harvestResultPage(page, u"localhost"_s);
    QCOMPARE(harvest.songs.size(), 0);
    QCOMPARE(harvest.sizeCells, 0);
}

// 35 copies of one song (names that begin with one another: "copy 3", "copy 30") in a library
// of the test's own, and a link that leads out of it.
void TestServiceEngineHttp::pagesOfALargeLibrary()
{
    // The 35 copies test paging by item offset: pn=0 gives 30 rows, pn=30 the remaining 5, and
    // pn=60 none. Names such as "copy 3" and "copy 30" begin with one another, yet every copy must
    // still appear exactly once across the two pages.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = demoLibrary() + u"Mira Hale/Lantern Street.mp3"_s;
    QList<QPair<QString, QString>> copies;
    for (int i = 1; i <= 35; ++i) {
        const QString name = u"copy %1.mp3"_s.arg(i);
        // Each copy holds the same bytes, so all copies expect one size and the title "lantern
        // street", which comes from inside the file rather than from its name.
        QVERIFY(QFile::copy(source, dir.filePath(name)));
        copies.append({name, u"lantern street"_s});
    }
    // A symbolic link inside the test's library points at a demo-library file outside it. That
    // file must neither turn up in a search nor be served through the link.
    QVERIFY(QFile::link(demoLibrary() + u"林夏/纸飞机.mp3"_s, dir.filePath(u"outside.mp3"_s)));

    TestService service;
    // --library points this service at the test's own folder instead of the demo library.
    QVERIFY2(service.start({u"--library"_s, dir.path()}), qPrintable(service.errorString()));
    auto page = [&](int offset) {
        return httpGet(
            QUrl(u"http://localhost:%1/m?lm=-1&word=lantern&pn=%2"_s.arg(service.port()).arg(offset)));
    };
    const HttpAnswer first = page(0);
    const HttpAnswer second = page(30);
    const HttpAnswer third = page(60);
    QCOMPARE(harvestedRows(service, first.body).size(), 30);
    QCOMPARE(harvestedRows(service, second.body).size(), 5);
    QCOMPARE(harvestedRows(service, third.body).size(), 0);
    // The first page must link on to offset 30; the closing quote and ">" pin the end of an href.
    QVERIFY(first.body.contains("pn=30\">"));
    // The first two pages together must equal all 35 copies, so no copy repeats or is lost at the
    // page boundary.
    QCOMPARE(sorted(harvestedRows(service, first.body) + harvestedRows(service, second.body)),
             sorted(expectedRows(dir.path() + u'/', copies)));

    // Every address on the first page is fetched and must be served.
    for (const auto& song : harvestResultPage(QString::fromUtf8(first.body), u"localhost"_s).songs)
        QCOMPARE(httpGet(QUrl(song.link)).status, 200);

    // The keyword's bytes are the first three of the title keyword in keywords_data. In this
    // library nothing may match it, the linked file included.
    const HttpAnswer none =
        httpGet(QUrl(u"http://localhost:%1/m?lm=-1&word=%E7%BA%B8&pn=0"_s.arg(service.port())));
    QCOMPARE(harvestedRows(service, none.body).size(), 0);
    // The link's own media address answers 404, even though the file it leads to is served under
    // the demo library.
    QCOMPARE(rawHttpGet(service.port(), "/media/outside.mp3").status, 404);
}

void TestServiceEngineHttp::ranges()
{
    const QString path = u"林夏/纸飞机.mp3"_s;
    QFile file(demoLibrary() + path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The path is percent-encoded with its slashes kept, as a client would send it.
    const QByteArray target = "/media/" + QUrl::toPercentEncoding(path, "/");
    const QByteArray size = QByteArray::number(content.size());

    HttpAnswer answer = rawHttpRequest(m_service.port(), "GET", target, {"Range: bytes=0-0"});
    QCOMPARE(answer.status, 206);
    QCOMPARE(answer.header("Content-Range"), QByteArray("bytes 0-0/" + size));
    QCOMPARE(answer.header("Content-Length"), QByteArray("1"));
    QCOMPARE(answer.body, content.left(1));

    answer = rawHttpRequest(m_service.port(), "GET", target, {"Range: bytes=100-"});
    QCOMPARE(answer.status, 206);
    QCOMPARE(answer.header("Content-Range"),
             QByteArray("bytes 100-" + QByteArray::number(content.size() - 1) + '/' + size));
    QCOMPARE(answer.body, content.mid(100));

    answer = rawHttpRequest(m_service.port(), "GET", target, {"Range: bytes=-10"});
    QCOMPARE(answer.status, 206);
    QCOMPARE(answer.body, content.right(10));

    // A start equal to the size is one past the last byte, so no range is satisfiable.
    answer = rawHttpRequest(m_service.port(), "GET", target, {QByteArray("Range: bytes=" + size + '-')});
    QCOMPARE(answer.status, 416);
    QCOMPARE(answer.header("Content-Range"), QByteArray("bytes */" + size));

    // Without Range, the whole file comes back as 200, and the answer announces that byte ranges
    // are accepted.
    answer = rawHttpGet(m_service.port(), target);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Accept-Ranges"), QByteArray("bytes"));
    QCOMPARE(answer.body, content);
}

void TestServiceEngineHttp::head()
{
    // A HEAD request gives the headers a GET would, including the file's length and the asf type,
    // with an empty body.
    const QString path = u"Juniper Lane/Juniper Lane - Slow Train Home.asf"_s;
    const QByteArray target = "/media/" + QUrl::toPercentEncoding(path, "/");
    const HttpAnswer answer = rawHttpRequest(m_service.port(), "HEAD", target);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Length").toLongLong(), QFileInfo(demoLibrary() + path).size());
    QCOMPARE(answer.header("Accept-Ranges"), QByteArray("bytes"));
    QCOMPARE(answer.header("Content-Type"), QByteArray("video/x-ms-asf"));
    QCOMPARE(answer.body, QByteArray());
}

// Lists spellings of one address that a client may send: lower-cased escapes and names, all
// capitals down to "/MEDIA/", raw UTF-8 bytes, and a "./" segment. Each must reach the file under
// its real case, with the type taken from the extension: audio/x-ms-wma for .wma and audio/mpeg
// for .mp3.
void TestServiceEngineHttp::mediaTypesAndSpellings_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("lower-cased escapes")
        << QByteArray("/media/%e6%9e%97%e5%a4%8f/%e5%a4%8f%e6%97%a5%e4%bf%a1%e7%ac%ba.wma")
        << u"林夏/夏日信笺.wma"_s << QByteArray("audio/x-ms-wma");
    QTest::newRow("lower-cased Latin") << QByteArray("/media/mira%20hale/blue%20window.mp3")
                                       << u"Mira Hale/Blue Window.mp3"_s << QByteArray("audio/mpeg");
    QTest::newRow("capitals") << QByteArray("/MEDIA/MIRA%20HALE/BLUE%20WINDOW.MP3")
                              << u"Mira Hale/Blue Window.mp3"_s << QByteArray("audio/mpeg");
    QTest::newRow("raw bytes") << QByteArray("/media/林夏/纸飞机.mp3") << u"林夏/纸飞机.mp3"_s
                               << QByteArray("audio/mpeg");
    QTest::newRow("another spelling") << QByteArray("/media/mira%20hale/./blue%20window.mp3")
                                      << u"Mira Hale/Blue Window.mp3"_s << QByteArray("audio/mpeg");
}

void TestServiceEngineHttp::mediaTypesAndSpellings()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, file);
    QFETCH(QByteArray, type);
    const HttpAnswer answer = rawHttpGet(m_service.port(), target);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), type);
    // The body's size must equal the file's size; the bytes themselves are compared in
    // searchGivesTheSingersSongs.
    QCOMPARE(answer.body.size(), QFileInfo(demoLibrary() + file).size());
}

void TestServiceEngineHttp::mediaNotFound_data()
{
    // Every target here must answer 404: climbs out with "..", whether plain, from inside a
    // folder, or with encoded slashes or dots. The list also covers a doubled slash, library files
    // that are not songs, folders and the media root (which get no listing), a missing song, and
    // an encoded NUL byte after a real song's name.
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("climb out") << QByteArray("/media/../../etc/passwd");
    QTest::newRow("climb out of a folder") << QByteArray("/media/林夏/../../../../etc/passwd");
    QTest::newRow("encoded slashes") << QByteArray("/media/..%2f..%2f..%2fetc%2fpasswd");
    QTest::newRow("encoded dots") << QByteArray("/media/%2e%2e/%2e%2e/etc/passwd");
    QTest::newRow("absolute path inside") << QByteArray("/media//etc/passwd");
    QTest::newRow("lyric file of the library") << QByteArray("/media/林夏/夏日信笺.lrc");
    QTest::newRow("the library's script") << QByteArray("/media/make-demo-library.sh");
    QTest::newRow("folder") << QByteArray("/media/%E6%9E%97%E5%A4%8F/");
    QTest::newRow("media root") << QByteArray("/media/");
    QTest::newRow("no such song") << QByteArray("/media/nothing.mp3");
    QTest::newRow("nul byte") << QByteArray("/media/林夏/纸飞机.mp3%00.txt");
}

void TestServiceEngineHttp::mediaNotFound()
{
    QFETCH(QByteArray, target);
    const HttpAnswer answer = rawHttpGet(m_service.port(), target);
    QCOMPARE(answer.status, 404);
    // A body containing "root:" would mean the system password file had been sent.
    QVERIFY(!answer.body.contains("root:"));
}

void TestServiceEngineHttp::lyricPage_data()
{
    // Each row gives the keyword sent, the lyric file on disk, the title shown, and the first
    // lyric line. In the txt row, the first line is the title itself.
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstLine");
    // The client sends a two-word Chinese keyword title first (it swaps singer and title). A
    // timed lyric's lines carry their time tags.
    QTest::newRow("lrc") << u"雨后的街 林夏"_s << u"林夏/林夏 - 雨后的街.lrc"_s << u"雨后的街"_s
                         << u"[00:00.20]雨停了 街灯一盏一盏亮"_s;
    QTest::newRow("txt") << u"纸飞机"_s << u"林夏/纸飞机.txt"_s << u"纸飞机"_s << u"纸飞机"_s;
    QTest::newRow("Latin, lower-cased")
        << u"paper boats"_s << u"Mira Hale/Mira Hale - Paper Boats.lrc"_s << u"paper boats"_s
        << u"[00:00.20]we folded all our letters into paper boats"_s;
}

// The lyric between the markers the configuration hands out, compared the way the client does:
// against the root element's content, lower-cased.
void TestServiceEngineHttp::lyricPage()
{
    QFETCH(QString, keyword);
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, firstLine);
    // The configuration writes the flags with square brackets in place of angle brackets; swapping
    // them back gives the markup to look for on the page.
    const QString begin = configValue(m_service, u"strbeginflag"_s).replace(u'[', u'<').replace(u']', u'>');
    const QString end = configValue(m_service, u"strendflag"_s).replace(u'[', u'<').replace(u']', u'>');
    QCOMPARE(begin, u"<div class=\"lrc\">"_s);
    // The lyric address is the first part, then the keyword, then the second part; only the second
    // part carries "&amp;".
    const QString search = configValue(m_service, u"strsearchlyric1"_s) + keyword +
                           configValue(m_service, u"strsearchlyric2"_s).replace(u"&amp;"_s, u"&"_s);
    const HttpAnswer answer = httpGet(QUrl(search));
    QCOMPARE(answer.status, 200);
    // The whole page is lower-cased, so the flags, the title and the file's lines all compare in
    // lower case.
    const QString page = QString::fromUtf8(answer.body).toLower();
    // That message marks the not-found page, as lyricNotFound shows.
    QVERIFY(!page.contains(u"建议您检查输入文字有无错误"_s));

    const qsizetype b = page.indexOf(begin);
    const qsizetype e = page.indexOf(end);
    // The begin flag must come after the body tag, and the end flag after the begin flag;
    // otherwise the page is printed.
    QVERIFY2(b > page.indexOf(u"<body"_s) && e > b, qPrintable(page));
    QString lyric = page.mid(b + begin.size(), e - b - begin.size());
    // A kept empty lyric line would show as two breaks in a row.
    QVERIFY(!lyric.contains(u"<br><br>"_s));
    QVERIFY(lyric.startsWith(u"<b>"_s + title + u"</b><p>"_s));
    // Skips the three characters of "<p>", then drops the ten characters of "</p></div>" that
    // close the paragraph and the lyric div before the end flag. For example,
    // "<b>纸飞机</b><p>a<br>b</p></div>" leaves "a<br>b".
    lyric = lyric.mid(lyric.indexOf(u"<p>"_s) + 3);
    lyric.chop(QStringLiteral("</p></div>").size());

    QFile source(demoLibrary() + file);
    QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines;
    // Lines such as "[ar:…]", with brackets around lower-case letters, a colon and the rest, are
    // dropped. A time-tagged line such as "[00:00.20]…" starts with a digit and is kept, tag and
    // all.
    static const QRegularExpression infoLine(uR"(^\[[a-z]+:.*\]$)"_s);
    // Lines are trimmed, blank ones are dropped, and the rest are lower-cased. Text mode turns
    // CRLF into LF before the split.
    for (QString line : QString::fromUtf8(source.readAll()).split(u'\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && !infoLine.match(line).hasMatch())
            lines.append(line.toLower());
    }
    // Split at "<br>", the page's lines must equal the file's lines in order, with none added or
    // dropped.
    QCOMPARE(lyric.split(u"<br>"_s), lines);
    QCOMPARE(lines.value(0), firstLine);
}

void TestServiceEngineHttp::lyricNotFound()
{
    // An unmatched lyric keyword still answers 200, with the suggestion message and no lyric div.
    const HttpAnswer answer =
        httpGet(QUrl(u"http://localhost:%1/lrc?word=没有这首歌&pn=0"_s.arg(m_service.port())));
    QCOMPARE(answer.status, 200);
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY(page.contains(u"建议您检查输入文字有无错误"_s));
    QVERIFY(!page.contains(u"class=\"lrc\""_s));
}

QTEST_GUILESS_MAIN(TestServiceEngineHttp)
#include "tst_service_engine_http.moc"
