// The engine, the library index and the media host's pure parts, without a server.
#include "browser/htmldocument.h"
#include "service/library/engine.h"
#include "service/library/library.h"
#include "service/library/media.h"
#include "service/options.h"
#include "service/pages/config.h"
#include "service/text/text.h"
#include "support/resultpagereader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk::service;
using tnk::test::harvestResultPage;
using tnk::test::tableCells;

namespace {

// Reads the std::string as UTF-8.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string s(const QString& text)
{
    // Gives UTF-8 bytes, the form the service functions take.
    return text.toStdString();
}

// The extension runs from the last dot, dot included, and is lower-cased: "z/Morning Hum.mp3"
// gives ".mp3" and "Paper Plane.MP3" gives ".mp3". Fields not set here keep Song's defaults.
Song makeSong(const QString& path, const QString& title, const QString& artist, const QString& album,
              std::uint64_t size)
{
    Song song;
    song.relativePath = s(path);
    song.extension = s(path.mid(path.lastIndexOf(u'.')).toLower());
    song.title = s(title);
    song.artist = s(artist);
    song.album = s(album);
    song.size = size;
    return song;
}

const EngineHosts Hosts = engineHosts(5);

// Text as the harvester sees a cell's text: markup entities kept, lower-cased.
QString asCellText(const QString& text)
{
    // "&" is escaped first so the "&" of the later entities isn't escaped again: "Localhost &
    // <Friends>" becomes "localhost &amp; &lt;friends&gt;".
    return QString(text)
        .replace(u'&', u"&amp;"_s)
        .replace(u'<', u"&lt;"_s)
        .replace(u'>', u"&gt;"_s)
        .toLower();
}

// The song a harvested (lower-cased) media address leads to, as the media host finds it.
const Song* songOfLink(const Library& library, const QString& link)
{
    const QString prefix = q(Hosts.mediaBase) + u"media/"_s;
    if (!link.startsWith(prefix))
        return nullptr;
    // This undoes the spellings mediaPath makes: percent-decoding, then dropping "./" segments.
    QByteArray path = QByteArray::fromPercentEncoding(link.mid(prefix.size()).toLatin1());
    // A single replace skips overlapping matches: "a/././b.mp3" becomes "a/./b.mp3" after one
    // pass, so it repeats until none is left.
    while (path.contains("/./"))
        path.replace("/./", "/");
    if (path.startsWith("./"))
        path.remove(0, 2);
    return findMediaSong(library, asciiLower(path.toStdString()));
}

// The order of songs is kept, so the tests compare result order too.
QStringList paths(const std::vector<const Song*>& songs)
{
    QStringList list;
    for (const Song* song : songs)
        list.append(q(song->relativePath));
    return list;
}

} // namespace

class TestServiceEngine : public QObject
{
    Q_OBJECT
private slots:
    void sizeTexts_data();
    void sizeTexts();
    void mediaPaths_data();
    void mediaPaths();
    void mediaAddresses_data();
    void mediaAddresses();
    void searchQuery_data();
    void searchQuery();
    void matching_data();
    void matching();

    void resultPageReadsAsTheClientReadsIt();
    void resultPages();
    void noMatchPage();

    void lyricPage();
    void pagesAreReadInOnePass();
    void lyricLinesFromFiles_data();
    void lyricLinesFromFiles();

    void byteRanges_data();
    void byteRanges();
    void mimeTypes();

    void scanFolder();
    void defaultLibraryIsTheDemoLibrary();
};

void TestServiceEngine::sizeTexts_data()
{
    // Below 1 MiB the expected text is whole kibibytes rounded up, with 0 giving "0 k". From
    // 1048576 bytes up it is mebibytes with one decimal: 3670016 is 3.5 × 1048576.
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << 0ULL << u"0 k"_s;
    QTest::newRow("one byte") << 1ULL << u"1 k"_s;
    QTest::newRow("one kibibyte") << 1024ULL << u"1 k"_s;
    QTest::newRow("rounded up") << 1025ULL << u"2 k"_s;
    QTest::newRow("700 k") << 700ULL * 1024 << u"700 k"_s;
    QTest::newRow("just under a mebibyte") << 1048575ULL << u"1024 k"_s;
    QTest::newRow("one mebibyte") << 1048576ULL << u"1.0 m"_s;
    QTest::newRow("3.5 m") << 3670016ULL << u"3.5 m"_s;
}

void TestServiceEngine::sizeTexts()
{
    QFETCH(qulonglong, bytes);
    QFETCH(QString, text);
    QCOMPARE(q(sizeText(bytes)), text);
}

void TestServiceEngine::mediaPaths_data()
{
    // The expected forms percent-encode non-ASCII as UTF-8 bytes, blanks and reserved characters.
    // They also encode the dots before the extension and a letter of the engine name, so neither
    // shows up literally in an address. repeat writes that many "./" before the file name, another
    // spelling of the same path.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("Chinese and a blank")
        << u"林夏/林夏 - 雨.mp3"_s << 0 << u"%E6%9E%97%E5%A4%8F/%E6%9E%97%E5%A4%8F%20-%20%E9%9B%A8.mp3"_s;
    QTest::newRow("dots before the extension")
        << u"Vol.Ramblers/Feat.Rmx.mp3"_s << 0 << u"Vol%2ERamblers/Feat%2ERmx.mp3"_s;
    QTest::newRow("engine name in a file name") << u"LocalHost.mp3"_s << 0 << u"L%6FcalHost.mp3"_s;
    QTest::newRow("reserved characters") << u"a&b/c?d#e+f%g.wma"_s << 0 << u"a%26b/c%3Fd%23e%2Bf%25g.wma"_s;
    QTest::newRow("other spelling") << u"a/b.mp3"_s << 2 << u"a/././b.mp3"_s;
    QTest::newRow("other spelling at the top") << u"b.mp3"_s << 1 << u"./b.mp3"_s;
}

void TestServiceEngine::mediaPaths()
{
    QFETCH(QString, path);
    QFETCH(int, repeat);
    QFETCH(QString, encoded);
    QCOMPARE(q(mediaPath(s(path), repeat)), encoded);
}

void TestServiceEngine::mediaAddresses_data()
{
    // The first folder is "/media/"; folder n from the second on is "/media<n+1>/". "/media1/",
    // leading zeros and non-numbers are no media address. Only the first segment picks the folder,
    // so "/media/media2/…" stays in the first folder.
    QTest::addColumn<QString>("requestPath");
    QTest::addColumn<int>("root"); // -1: no media address
    QTest::addColumn<QString>("lowerPath");
    QTest::newRow("first folder") << u"/media/a/b.mp3"_s << 0 << u"a/b.mp3"_s;
    QTest::newRow("first folder, a folder named like another's")
        << u"/media/media2/b.mp3"_s << 0 << u"media2/b.mp3"_s;
    QTest::newRow("second folder") << u"/media2/a/b.mp3"_s << 1 << u"a/b.mp3"_s;
    QTest::newRow("twelfth folder") << u"/media12/b.mp3"_s << 11 << u"b.mp3"_s;
    QTest::newRow("no first by number") << u"/media1/b.mp3"_s << -1 << QString();
    QTest::newRow("no leading zero") << u"/media02/b.mp3"_s << -1 << QString();
    QTest::newRow("not a number") << u"/mediax/b.mp3"_s << -1 << QString();
    QTest::newRow("no folder") << u"/media"_s << -1 << QString();
    QTest::newRow("another page") << u"/m"_s << -1 << QString();
}

void TestServiceEngine::mediaAddresses()
{
    QFETCH(QString, requestPath);
    QFETCH(int, root);
    QFETCH(QString, lowerPath);
    const std::optional<MediaAddress> address = parseMediaAddress(s(requestPath));
    QCOMPARE(address.has_value(), root >= 0);
    if (!address)
        return;
    QCOMPARE(static_cast<int>(address->root), root);
    QCOMPARE(q(address->lowerPath), lowerPath);
    // The address the pages write for that folder leads back to it.
    QCOMPARE(parseMediaAddress("/" + mediaFolder(address->root) + "x.mp3")->root, address->root);
}

void TestServiceEngine::searchQuery_data()
{
    // lm chooses the format filter: -1 or an unknown value means All, 0 Mp3, 1 Real, 2 Wma. pn is
    // the offset: negative or non-numeric gives 0, and a huge one is capped at 1000000. word is
    // decoded as UTF-8, or from GBK where the test gives GBK bytes. "+" means a blank, outer
    // blanks are trimmed, a keyword is cut to 200 characters, and a missing word gives an empty
    // keyword.
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("offset");
    const int all = static_cast<int>(FormatFilter::All);
    QTest::newRow("percent-encoded UTF-8")
        << QByteArray("lm=-1&word=%E6%9E%97%E5%A4%8F&pn=0") << u"林夏"_s << all << 0;
    QTest::newRow("raw UTF-8") << QByteArray("lm=-1&word=林夏 雨&pn=30") << u"林夏 雨"_s << all << 30;
    QTest::newRow("GBK escapes") << QByteArray("word=%C1%D6%CF%C4") << u"林夏"_s << all << 0;
    QTest::newRow("form blanks") << QByteArray("word=+mira+hale+&lm=0") << u"mira hale"_s
                                 << static_cast<int>(FormatFilter::Mp3) << 0;
    QTest::newRow("rm") << QByteArray("lm=1&word=a") << u"a"_s << static_cast<int>(FormatFilter::Real) << 0;
    QTest::newRow("wma") << QByteArray("lm=2&word=a") << u"a"_s << static_cast<int>(FormatFilter::Wma) << 0;
    QTest::newRow("unknown format and offset") << QByteArray("lm=7&word=a&pn=-30") << u"a"_s << all << 0;
    QTest::newRow("offset not a number") << QByteArray("word=a&pn=3x") << u"a"_s << all << 0;
    QTest::newRow("huge offset") << QByteArray("word=a&pn=999999999") << u"a"_s << all << 1000000;
    QTest::newRow("no word") << QByteArray("lm=-1&pn=0") << QString() << all << 0;
    QTest::newRow("long keyword is cut")
        << QByteArray("word=" + QByteArray(500, 'x')) << QString(200, u'x') << all << 0;
}

void TestServiceEngine::searchQuery()
{
    QFETCH(QByteArray, query);
    QFETCH(QString, keyword);
    QFETCH(int, format);
    QFETCH(int, offset);
    const SearchQuery parsed = parseSearchQuery(query.toStdString());
    QCOMPARE(q(parsed.keyword), keyword);
    QCOMPARE(static_cast<int>(parsed.format), format);
    QCOMPARE(static_cast<int>(parsed.offset), offset);
}

void TestServiceEngine::matching_data()
{
    // The expected lists give the order too. For "林夏" the song whose title holds the keyword comes
    // first. Every word of the keyword must match somewhere, in any order, across title, artist,
    // album or, for untagged songs, the file name. A blank keyword finds nothing.
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("found");
    const int all = static_cast<int>(FormatFilter::All);
    QTest::newRow("singer, title hits first")
        << u"林夏"_s << all
        << QStringList{u"x/林夏之歌.mp3"_s, u"x/雨.mp3"_s, u"x/风.wma"_s, u"x/duet.mp3"_s};
    QTest::newRow("case-insensitive Latin")
        << u"MIRA"_s << all << QStringList{u"x/duet.mp3"_s, u"y/boats.mp3"_s};
    QTest::newRow("accented capitals") << u"ärger"_s << all << QStringList{u"y/boats.mp3"_s};
    QTest::newRow("every word must match") << u"林夏 风"_s << all << QStringList{u"x/风.wma"_s};
    QTest::newRow("words in any order") << u"hale paper"_s << all << QStringList{u"y/boats.mp3"_s};
    QTest::newRow("file name of an untagged song") << u"hum"_s << all << QStringList{u"z/Morning Hum.mp3"_s};
    QTest::newRow("album") << u"harbor"_s << all << QStringList{u"y/boats.mp3"_s};
    QTest::newRow("mp3 only") << u"林夏"_s << static_cast<int>(FormatFilter::Mp3)
                              << QStringList{u"x/林夏之歌.mp3"_s, u"x/雨.mp3"_s, u"x/duet.mp3"_s};
    QTest::newRow("wma only") << u"林夏"_s << static_cast<int>(FormatFilter::Wma)
                              << QStringList{u"x/风.wma"_s};
    QTest::newRow("real only") << u"old"_s << static_cast<int>(FormatFilter::Real)
                               << QStringList{u"z/old.rm"_s, u"z/old.ram"_s};
    QTest::newRow("no match") << u"nothing"_s << all << QStringList();
    QTest::newRow("blank keyword") << u"  "_s << all << QStringList();
}

void TestServiceEngine::matching()
{
    QFETCH(QString, keyword);
    QFETCH(int, format);
    QFETCH(QStringList, found);
    // fromSongs builds the index from the given songs under "/lib" without touching files; sizes
    // are 1 because only matching is checked.
    const Library library = Library::fromSongs(
        "/lib", {
                    makeSong(u"x/duet.mp3"_s, u"Two Cities"_s, u"林夏 & Mira Hale"_s, u"Duets"_s, 1),
                    makeSong(u"x/雨.mp3"_s, u"雨"_s, u"林夏"_s, u"雨后"_s, 1),
                    makeSong(u"x/风.wma"_s, u"风"_s, u"林夏"_s, u"雨后"_s, 1),
                    makeSong(u"x/林夏之歌.mp3"_s, u"林夏之歌"_s, u"林夏"_s, QString(), 1),
                    makeSong(u"y/boats.mp3"_s, u"Paper Boats ÄRGER"_s, u"Mira Hale"_s, u"Harbor Songs"_s, 1),
                    makeSong(u"z/Morning Hum.mp3"_s, QString(), QString(), QString(), 1),
                    makeSong(u"z/old.rm"_s, u"Old"_s, QString(), QString(), 1),
                    makeSong(u"z/old.ram"_s, u"Old"_s, QString(), QString(), 1),
                });
    QCOMPARE(paths(findSongs(library, s(keyword), static_cast<FormatFilter>(format))), found);
}

// The page shape against the harvester's rules, with names made to trip them: same base name in
// two formats, a name that is the start of another, dots and "http://" and the engine's name in
// titles, paths and albums, markup characters, a ".ram" file, a song without singer.
void TestServiceEngine::resultPageReadsAsTheClientReadsIt()
{
    // Every song holds "Demo" in artist or album ("d/Ärger.wma" only in its album), so all eight
    // match and every tricky name lands on one page.
    const Library library = Library::fromSongs(
        "/lib",
        {
            makeSong(u"a/song.mp3"_s, u"Song"_s, u"Demo"_s, u"One"_s, 1000),
            makeSong(u"a/song.wma"_s, u"Song"_s, u"Demo"_s, u"One"_s, 2000),
            makeSong(u"a/track10.mp3"_s, u"Track Ten"_s, u"Demo"_s, u"One"_s, 3000),
            makeSong(u"a/track1.mp3"_s, u"Track One"_s, u"Demo"_s, u"One"_s, 4000),
            makeSong(u"Vol.Ramblers/Feat.Rmx.mp3"_s, u"Feat.Rmx http://x.mp3"_s, u"Demo"_s,
                     u"best.mp3 localhost"_s, 1536 * 1024),
            makeSong(u"b/LocalHost.mp3"_s, u"Localhost & <Friends>"_s, u"Demo & Guest"_s, u"One"_s, 5000),
            makeSong(u"c/old radio.ram"_s, u"Old Radio"_s, u"Demo"_s, u"One"_s, 6000),
            makeSong(u"d/Ärger.wma"_s, u"Ärger"_s, QString(), u"Demo Album"_s, 7000),
        });
    SearchQuery query;
    query.keyword = "demo";
    const std::vector<const Song*> matches = findSongs(library, query.keyword, FormatFilter::All);
    QCOMPARE(matches.size(), library.songs().size());
    const QString page = q(resultPage(Hosts, query, matches));

    // The harvester is given the engine name "localhost" and the keyword, as the client would
    // search.
    const auto harvest = harvestResultPage(page, u"localhost"_s, u"demo"_s);
    QCOMPARE(harvest.sizeCells, static_cast<int>(matches.size()));
    QCOMPARE(harvest.songs.size(), static_cast<qsizetype>(matches.size()));
    for (qsizetype i = 0; i < harvest.songs.size(); ++i) {
        const auto& row = harvest.songs[i];
        const Song* song = songOfLink(library, row.link);
        // Each row, in order, must lead back through its link to the song at the same place in
        // matches.
        QVERIFY2(song == matches[static_cast<size_t>(i)], qPrintable(row.link));
        QCOMPARE(row.title, asCellText(q(song->title)));
        // The size cell is the size text with its blank removed and "m" upper-cased: 1536 × 1024
        // bytes gives "1.5 m", read as "1.5M", and 1000 gives "1k".
        QCOMPARE(row.size, q(sizeText(song->size)).remove(u' ').replace(u'm', u'M'));
    }
    // The header row is not made of cells, and the page's layout cells all hold the engine's name.
    for (const QString& cell : tableCells(page)) {
        // A cell holding a nested table is a layout cell. Every other cell must not hold the
        // header text.
        if (cell.contains(u"<table"_s))
            QVERIFY(cell.contains(u"localhost"_s));
        else
            QVERIFY(!cell.contains(u"大小"_s));
    }
}

void TestServiceEngine::resultPages()
{
    std::vector<Song> songs;
    // "copy 10" to "copy 35" first, so that "copy 1" to "copy 3" come after names that begin with
    // their own on the same page.
    for (int n = 0; n < 35; ++n) {
        // n 0–25 gives copies 10–35, n 26–34 gives copies 1–9: n = 0 is "copy 10", n = 26 is "copy
        // 1".
        const int i = n < 26 ? n + 10 : n - 25;
        songs.push_back(
            makeSong(u"copy %1.mp3"_s.arg(i), u"Lantern Street"_s, u"Mira Hale"_s, QString(), 100));
    }
    const Library library = Library::fromSongs("/lib", std::move(songs));
    SearchQuery query;
    query.keyword = "lantern";
    const std::vector<const Song*> matches = findSongs(library, query.keyword, FormatFilter::All);

    QSet<const Song*> seen;
    // The counts assume 30 results per page, as the pn=30 link does: 30, then the last 5, then an
    // empty page past the end.
    const QList<int> expected = {30, 5, 0};
    for (int page = 0; page < expected.size(); ++page) {
        query.offset = static_cast<size_t>(page) * ResultsPerPage;
        const QString html = q(resultPage(Hosts, query, matches));
        const auto harvest = harvestResultPage(html, u"localhost"_s);
        QCOMPARE(harvest.songs.size(), expected[page]);
        for (const auto& row : harvest.songs) {
            const Song* song = songOfLink(library, row.link);
            QVERIFY2(song, qPrintable(row.link));
            // No song may show on two pages, and the final count checks that all 35 were reached.
            QVERIFY2(!seen.contains(song), qPrintable(row.link));
            seen.insert(song);
        }
        // The other page is linked through the engine.
        if (page == 0)
            QVERIFY(html.contains(u"<a href=\"http://localhost:5/m?lm=-1&amp;word=lantern&amp;pn=30\">"_s));
        if (page == 1)
            QVERIFY(html.contains(u"<a href=\"http://localhost:5/m?lm=-1&amp;word=lantern&amp;pn=0\">"_s));
    }
    QCOMPARE(seen.size(), 35);
}

void TestServiceEngine::noMatchPage()
{
    SearchQuery query;
    query.keyword = "<b>zz";
    // The keyword is shown escaped in the no-result message, and the page offers no rows and no
    // size cells to the harvester.
    const QString page = q(resultPage(Hosts, query, {}));
    QVERIFY(page.contains(u"没有找到与“&lt;b&gt;zz”相关的歌曲"_s));
    const auto harvest = harvestResultPage(page, u"localhost"_s);
    QCOMPARE(harvest.songs.size(), 0);
    QCOMPARE(harvest.sizeCells, 0);
}

void TestServiceEngine::lyricPage()
{
    // The markers as the configuration hands them out, "[" and "]" standing for "<" and ">".
    const ConfigValues config = defaultConfigValues(5);
    // The markers are compared against a lower-cased page.
    const QString begin = q(config.beginFlag).replace(u'[', u'<').replace(u']', u'>');
    const QString end = q(config.endFlag).replace(u'[', u'<').replace(u']', u'>');

    Song song = makeSong(u"a/雨.mp3"_s, u"雨 \"Rain\""_s, u"林夏"_s, QString(), 1);
    const QString found =
        q(tnk::service::lyricPage(Hosts, "雨", &song, {"第一行", "a < b & c"}, {})).toLower();
    // Only the root element's content holds "<body"; the client cuts the lyric out of that.
    const qsizetype root = found.indexOf(u"<head>"_s);
    const QString content = found.mid(root, found.lastIndexOf(u"</html>"_s) - root);
    QVERIFY(content.contains(u"<body"_s));
    const qsizetype b = content.indexOf(begin);
    const qsizetype e = content.indexOf(end);
    QVERIFY2(b > 0 && e > b, qPrintable(content));
    // Between the markers: the title in bold with double quotes turned into single ones, then the
    // lines joined by <br> with "<" and "&" escaped, then the closing </div>.
    QCOMPARE(content.mid(b + begin.size(), e - b - begin.size()),
             u"<b>雨 'rain'</b><p>第一行<br>a &lt; b &amp; c</p></div>"_s);
    QVERIFY(!found.contains(q(NoResultPhrase)));

    // With no song the page carries the no-result phrase and no begin marker.
    const QString missing = q(tnk::service::lyricPage(Hosts, "没有", nullptr, {}, {}));
    QVERIFY(missing.contains(q(NoResultPhrase)));
    QVERIFY(!missing.toLower().contains(begin));
}

// The client reads a plain page in one pass and any other with the full parser, several times
// slower; every page the engine writes is plain, whatever the names in it.
void TestServiceEngine::pagesAreReadInOnePass()
{
    const Library library = Library::fromSongs(
        "/lib", {
                    makeSong(u"a/song.mp3"_s, u"Song & <Friends> \"q\""_s, u"Demo"_s, u"One"_s, 1000),
                    makeSong(u"b/雨 1.wma"_s, u"雨'"_s, QString(), u"&amp; Album"_s, 1536 * 1024),
                });
    SearchQuery query;
    // The keyword carries markup, an entity and quotes, so the escaping on every page is tested.
    // The lyric also has an empty last line.
    query.keyword = "<b>&amp; \"x\"";
    Song song = makeSong(u"a/雨.mp3"_s, u"雨 \"Rain\""_s, u"林夏"_s, QString(), 1);
    const std::vector<const Song*> songs{&library.songs()[0], &library.songs()[1]};
    const std::string pages[] = {
        resultPage(Hosts, query, songs),
        resultPage(Hosts, query, {}),
        tnk::service::lyricPage(Hosts, "雨 <&>", &song, {"第一行", "a < b & c", ""}, {}),
        tnk::service::lyricPage(Hosts, "没有", nullptr, {}, {}),
    };
    for (const std::string& page : pages)
        QVERIFY2(tnk::HtmlDocument::parsePlainUtf8(QByteArray::fromStdString(page)), page.c_str());
}

void TestServiceEngine::lyricLinesFromFiles_data()
{
    // For a timed file the expected lines drop the byte-order mark, CR, blank lines and the
    // ti/ar/al tags, and trim each line. Time tags, the offset tag and untagged text stay. An
    // untimed file keeps bracketed lines as text. Empty input gives no lines.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("timed");
    QTest::addColumn<QStringList>("lines");
    // A timed lyric keeps its time tags as written, for the client to follow the player.
    QTest::newRow("lrc") << QByteArray("\xEF\xBB\xBF[ti:Song]\r\n[ar:Singer]\r\n[00:01.00]first line\r\n"
                                       "\r\n[00:02.50][00:40.00] second line \r\n[01:02]third\r\n")
                         << true
                         << QStringList{u"[00:01.00]first line"_s, u"[00:02.50][00:40.00] second line"_s,
                                        u"[01:02]third"_s};
    QTest::newRow("lrc: the offset stays, untagged text and tags alone too")
        << QByteArray("[00:01.00][Chorus] la la\n[offset:+200]\n[al:Album]\nno tag\n [00:09.00] \n") << true
        << QStringList{u"[00:01.00][Chorus] la la"_s, u"[offset:+200]"_s, u"no tag"_s, u"[00:09.00]"_s};
    QTest::newRow("txt keeps brackets") << QByteArray("Title\n\n[00:01]not a tag here\n") << false
                                        << QStringList{u"Title"_s, u"[00:01]not a tag here"_s};
    QTest::newRow("GBK file") << QByteArray("[00:01.00]\xC1\xD6\xCF\xC4\n") << true
                              << QStringList{u"[00:01.00]林夏"_s};
    QTest::newRow("empty") << QByteArray() << true << QStringList();
}

void TestServiceEngine::lyricLinesFromFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, timed);
    QFETCH(QStringList, lines);
    QStringList result;
    for (const std::string& line : lyricLines(file.toStdString(), timed))
        result.append(q(line));
    QCOMPARE(result, lines);
}

void TestServiceEngine::byteRanges_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qulonglong>("first");
    QTest::addColumn<qulonglong>("last");
    // Whole means the header is ignored and the whole file is sent: absent, several ranges,
    // reversed, another unit, or not numbers. Partial is an inclusive first–last range with the
    // end clamped to size − 1: "bytes=-10" of 100 gives 90–99, "-500" gives 0–99, and a huge end
    // still gives 99. Unsatisfiable covers a start at or past the end, "-0" and any range on an
    // empty file.
    const int whole = static_cast<int>(ByteRange::Kind::Whole);
    const int partial = static_cast<int>(ByteRange::Kind::Partial);
    const int none = static_cast<int>(ByteRange::Kind::Unsatisfiable);
    QTest::newRow("absent") << QString() << 100ULL << whole << 0ULL << 0ULL;
    QTest::newRow("first byte") << u"bytes=0-0"_s << 100ULL << partial << 0ULL << 0ULL;
    QTest::newRow("open end") << u"bytes=10-"_s << 100ULL << partial << 10ULL << 99ULL;
    QTest::newRow("end past the file") << u"bytes=90-1000"_s << 100ULL << partial << 90ULL << 99ULL;
    QTest::newRow("suffix") << u"bytes=-10"_s << 100ULL << partial << 90ULL << 99ULL;
    QTest::newRow("suffix longer than the file") << u"bytes=-500"_s << 100ULL << partial << 0ULL << 99ULL;
    QTest::newRow("huge numbers") << u"bytes=5-99999999999999999999999"_s << 100ULL << partial << 5ULL
                                  << 99ULL;
    QTest::newRow("start at the end") << u"bytes=100-"_s << 100ULL << none << 0ULL << 0ULL;
    QTest::newRow("empty suffix") << u"bytes=-0"_s << 100ULL << none << 0ULL << 0ULL;
    QTest::newRow("empty file") << u"bytes=0-0"_s << 0ULL << none << 0ULL << 0ULL;
    QTest::newRow("several ranges") << u"bytes=0-1,5-6"_s << 100ULL << whole << 0ULL << 0ULL;
    QTest::newRow("reversed") << u"bytes=5-1"_s << 100ULL << whole << 0ULL << 0ULL;
    QTest::newRow("other unit") << u"items=0-1"_s << 100ULL << whole << 0ULL << 0ULL;
    QTest::newRow("not numbers") << u"bytes=a-b"_s << 100ULL << whole << 0ULL << 0ULL;
}

void TestServiceEngine::byteRanges()
{
    QFETCH(QString, header);
    QFETCH(qulonglong, size);
    QFETCH(int, kind);
    QFETCH(qulonglong, first);
    QFETCH(qulonglong, last);
    const ByteRange range = parseByteRange(s(header), size);
    QCOMPARE(static_cast<int>(range.kind), kind);
    // Only a partial range has bounds worth checking.
    if (range.kind == ByteRange::Kind::Partial) {
        QCOMPARE(static_cast<qulonglong>(range.first), first);
        QCOMPARE(static_cast<qulonglong>(range.last), last);
    }
}

void TestServiceEngine::mimeTypes()
{
    const QList<QPair<QString, QString>> types = {
        {u".mp3"_s, u"audio/mpeg"_s},
        {u".wma"_s, u"audio/x-ms-wma"_s},
        {u".asf"_s, u"video/x-ms-asf"_s},
        {u".wmv"_s, u"video/x-ms-wmv"_s},
        {u".swf"_s, u"application/x-shockwave-flash"_s},
        {u".mpg"_s, u"video/mpeg"_s},
        {u".mpeg"_s, u"video/mpeg"_s},
        {u".rm"_s, u"application/vnd.rn-realmedia"_s},
        {u".ra"_s, u"audio/x-pn-realaudio"_s},
        {u".ram"_s, u"audio/x-pn-realaudio"_s},
    };
    // The counts must match, so every media extension has a row here; a new extension needs a new
    // row.
    QCOMPARE(types.size(), static_cast<qsizetype>(mediaExtensions().size()));
    for (const auto& [extension, type] : types)
        QCOMPARE(q(mimeType(s(extension))), type);
}

// The folder mixes the cases the scan must handle. A tagged mp3 with an upper-case extension sits
// in a subfolder with both an .LRC and a .txt beside it. There is a wma with a .txt lyric, an
// untagged 3000-byte "mp3", an .ogg and three symbolic links: to a file outside, to a folder
// outside, and to a file inside.
void TestServiceEngine::scanFolder()
{
    const QString demo = qEnvironmentVariable("TUNOKA_SOURCE_DIR") + u"/data/demo-library/"_s;
    QTemporaryDir dir;
    QTemporaryDir outside;
    QVERIFY(dir.isValid() && outside.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath(u"林夏/sub"_s));
    QVERIFY(QFile::copy(demo + u"林夏/纸飞机.mp3"_s, root.filePath(u"林夏/sub/Paper Plane.MP3"_s)));
    QVERIFY(QFile::copy(demo + u"林夏/夏日信笺.wma"_s, root.filePath(u"letter.wma"_s)));
    auto write = [](const QString& path, const QByteArray& data) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    };
    QVERIFY(write(root.filePath(u"林夏/sub/Paper Plane.LRC"_s), "[00:01.00]折纸\n"));
    QVERIFY(write(root.filePath(u"林夏/sub/Paper Plane.txt"_s), "not this one\n"));
    QVERIFY(write(root.filePath(u"letter.txt"_s), "信\n"));
    QVERIFY(write(root.filePath(u"untagged hum.mp3"_s), QByteArray(3000, 'x')));
    QVERIFY(write(root.filePath(u"notes.ogg"_s), "x"));
    QVERIFY(write(outside.filePath(u"secret.mp3"_s), "secret"));
    QVERIFY(QFile::link(outside.filePath(u"secret.mp3"_s), root.filePath(u"escape.mp3"_s)));
    QVERIFY(QFile::link(outside.path(), root.filePath(u"escape folder"_s)));
    QVERIFY(QFile::link(root.filePath(u"letter.wma"_s), root.filePath(u"same letter.wma"_s)));

    std::string warning;
    const Library library = Library::scan(s(dir.path()), &warning);
    // A readable folder gives no warning.
    QCOMPARE(q(warning), QString());
    QStringList found;
    for (const Song& song : library.songs())
        found.append(q(song.relativePath));
    // The .ogg and both links leading outside the folder are left out. The link to a file inside
    // is kept under its own name. The expected list is in this order.
    QCOMPARE(found, (QStringList{u"letter.wma"_s, u"same letter.wma"_s, u"untagged hum.mp3"_s,
                                 u"林夏/sub/Paper Plane.MP3"_s}));

    // findByLowerPath takes the relative path lower-cased, extension included.
    const Song* plane = library.findByLowerPath(s(u"林夏/sub/paper plane.mp3"_s));
    QVERIFY(plane);
    QCOMPARE(q(plane->title), u"纸飞机"_s);
    QCOMPARE(q(plane->artist), u"林夏"_s);
    QCOMPARE(q(plane->album), u"雨后"_s);
    QCOMPARE(q(plane->extension), u".mp3"_s);
    QCOMPARE(static_cast<qint64>(plane->size),
             QFileInfo(root.filePath(u"林夏/sub/Paper Plane.MP3"_s)).size());
    // The bounds are loose: the duration is only known to fall between 3 and 8 seconds.
    QVERIFY(plane->durationSeconds >= 3 && plane->durationSeconds <= 8);
    // The .LRC file wins over the .txt beside the same song.
    QCOMPARE(readLyric(*plane), std::vector<std::string>{"[00:01.00]折纸"}); // ".LRC" is timed too

    const Song* letter = library.findByLowerPath("letter.wma");
    QVERIFY(letter);
    QCOMPARE(q(letter->title), u"夏日信笺"_s);
    QCOMPARE(readLyric(*letter), std::vector<std::string>{"信"});

    const Song* hum = library.findByLowerPath("untagged hum.mp3");
    QVERIFY(hum);
    // Without tags the title is the file name without its extension, the artist stays empty and no
    // lyric file is found.
    QCOMPARE(q(hum->title), u"untagged hum"_s);
    QCOMPARE(q(hum->artist), QString());
    QVERIFY(hum->lyricPath.empty());

    std::string missing;
    // A missing folder gives no songs and a non-empty warning.
    QCOMPARE(Library::scan(s(dir.filePath(u"nothing here"_s)), &missing).songs().size(), size_t(0));
    QVERIFY(!missing.empty());
}

void TestServiceEngine::defaultLibraryIsTheDemoLibrary()
{
    // With no arguments there is exactly one library folder, and watching is on.
    const ParseResult parsed = parseOptions({});
    QCOMPARE(parsed.options.libraryPaths.size(), size_t(1));
    // Found beside the running program's folder; for the service of the build tree that is the
    // source tree's demo library.
    QCOMPARE(q(parsed.options.libraryPaths.front()),
             q(demoLibraryBeside(s(QCoreApplication::applicationFilePath()))));
    // canonicalPath compares the two folders through any links or ".." in them.
    QCOMPARE(QDir(q(demoLibraryBeside(s(qEnvironmentVariable("TUNOKA_SERVICE_EXE"))))).canonicalPath(),
             QDir(qEnvironmentVariable("TUNOKA_SOURCE_DIR") + u"/data/demo-library"_s).canonicalPath());
    // The demo library is expected in share/tunoka beside the program's bin folder.
    QCOMPARE(demoLibraryBeside("/opt/t/bin/tunoka-service"), std::string("/opt/t/share/tunoka/demo-library"));
    QVERIFY(parsed.options.watchLibrary);
    // Each --library adds a folder, in the order given; the first keeps the plain media addresses.
    const ParseResult several = parseOptions({"--library", "/music", "--library=/other", "--no-watch"});
    QCOMPARE(q(several.error), QString());
    QCOMPARE(several.options.libraryPaths, (std::vector<std::string>{"/music", "/other"}));
    QVERIFY(!several.options.watchLibrary);
}

QTEST_GUILESS_MAIN(TestServiceEngine)
#include "tst_service_engine.moc"
