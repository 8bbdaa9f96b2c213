// The service's pure parts: reading the client's raw queries, the request-line repair, path
// matching, page builders and the pictures.
#include "service/options.h"
#include "service/pages/assets.h"
#include "service/pages/config.h"
#include "service/pages/pages.h"
#include "service/pages/server.h"
#include "service/pages/songaddress.h"
#include "service/text/query.h"

#include <QImage>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk::service;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string s(const QString& text)
{
    return text.toStdString();
}

} // namespace

class TestServicePages : public QObject
{
    Q_OBJECT
private slots:
    void addressQuery_data();
    void addressQuery();
    void queryValues();
    void pathNormalisation_data();
    void pathNormalisation();
    void unplayableFormats_data();
    void unplayableFormats();
    void playerWidth_data();
    void playerWidth();
    void playerPageEscapesEverything();
    void playerPageRefusesNonWebAddresses();
    void ownAddresses_data();
    void ownAddresses();
    void playerPageOfALibrarySong();
    void configAnswerEscapesValues();
    void options_data();
    void options();
    void serverSettings_data();
    void serverSettings();
    void limits();
    void convertCacheOptions_data();
    void convertCacheOptions();
    void searchCacheOptions_data();
    void searchCacheOptions();
    void pictures_data();
    void pictures();
};

void TestServicePages::addressQuery_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("sn");
    QTest::addColumn<bool>("hasUrl");

    QTest::newRow("player start page")
        << u"softVersion=1.067%CE%B2&act=play&wbPlayWidth=284&url=&Sn="_s
        << u"softVersion=1.067%CE%B2&act=play&wbPlayWidth=284"_s << QString() << QString() << true;
    QTest::newRow("address with its own query")
        << u"act=play&cid=-5&wbPlayWidth=284&url=http://h/get.php?id=1&k=v&act=x&Sn=%E6%9E%97%E5%A4%8F"_s
        << u"act=play&cid=-5&wbPlayWidth=284"_s << u"http://h/get.php?id=1&k=v&act=x"_s << u"林夏"_s << true;
    // Harvested addresses are lower-cased, so their own "sn" never takes the client's "Sn".
    QTest::newRow("address with a lower-case sn key")
        << u"cid=1&url=http://h/a.mp3?sn=3&Sn=name"_s << u"cid=1"_s << u"http://h/a.mp3?sn=3"_s << u"name"_s
        << true;
    QTest::newRow("address holding the client's key")
        << u"cid=1&url=http://h/a.mp3?x=1&Sn=2&Sn=song"_s << u"cid=1"_s << u"http://h/a.mp3?x=1&Sn=2"_s
        << u"song"_s << true;
    QTest::newRow("plus and encoded ampersand in the name")
        << u"url=http://h/a.mp3&Sn=C++%26%20D"_s << QString() << u"http://h/a.mp3"_s << u"C++& D"_s << true;
    QTest::newRow("no name") << u"cid=1&url=http://h/a.mp3?k=v"_s << u"cid=1"_s << u"http://h/a.mp3?k=v"_s
                             << QString() << true;
    QTest::newRow("no address") << u"cid=1&act=9"_s << u"cid=1&act=9"_s << QString() << QString() << false;
    QTest::newRow("a key ending in url is not url")
        << u"myurl=x&cid=2"_s << u"myurl=x&cid=2"_s << QString() << QString() << false;
}

void TestServicePages::addressQuery()
{
    QFETCH(QString, query);
    const AddressQuery parts = splitAddressQuery(s(query));
    QTEST(q(parts.head), "head");
    QTEST(q(parts.url), "url");
    QTEST(q(parts.sn), "sn");
    QTEST(parts.hasUrl, "hasUrl");
}

void TestServicePages::queryValues()
{
    const std::string query = "softVersion=1.067%CE%B2&ACT=9&cid=-2147483648&empty=&cid=2";
    QCOMPARE(q(queryValue(query, "softversion")), u"1.067β"_s);
    QCOMPARE(q(queryValue(query, "act")), u"9"_s);
    QCOMPARE(q(queryValue(query, "cid")), u"-2147483648"_s); // the first wins
    std::string raw = "unset";
    QVERIFY(rawQueryValue(query, "empty", raw));
    QCOMPARE(q(raw), QString());
    QVERIFY(!rawQueryValue(query, "missing", raw));
    QVERIFY(!rawQueryValue(query, "ci", raw));
    // Keys are whole: "cid" is not a key that merely starts or ends with it.
    QCOMPARE(queryValueStart("xcid=1&cidx=2&CID=3", "cid"), size_t(18));
    QCOMPARE(queryValueStart("&url=", "url"), size_t(5));
    QCOMPARE(queryValueStart("url", "url"), std::string_view::npos);
}

void TestServicePages::pathNormalisation_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalised"); // "-" for a path that climbs above the root
    QTest::newRow("case") << u"/TNKA/tnkaimg/1616GeZi.GIF"_s << u"/tnka/tnkaimg/1616gezi.gif"_s;
    QTest::newRow("browser-style climb") << u"/tnka/../mainimg/crvbg.gif"_s << u"/mainimg/crvbg.gif"_s;
    QTest::newRow("dot") << u"/tnka/./adv.asp"_s << u"/tnka/adv.asp"_s;
    QTest::newRow("folder after dot-dot") << u"/corvane/x/.."_s << u"/corvane/"_s;
    QTest::newRow("root") << u"/"_s << u"/"_s;
    QTest::newRow("above the root") << u"/tnka/../../etc/passwd"_s << u"-"_s;
    QTest::newRow("just above") << u"/.."_s << u"-"_s;
    QTest::newRow("dots in a name are a name") << u"/tnka/..a/b..."_s << u"/tnka/..a/b..."_s;
}

void TestServicePages::pathNormalisation()
{
    QFETCH(QString, path);
    QFETCH(QString, normalised);
    const auto result = normalizedPath(s(path));
    QCOMPARE(result ? q(*result) : u"-"_s, normalised);
}

void TestServicePages::unplayableFormats_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("extension");
    QTest::newRow("mp3") << u"http://h/a.mp3"_s << QString();
    QTest::newRow("mp3 with query") << u"http://h/a.mp3?x=1.wma.x"_s << QString();
    QTest::newRow("unknown plays") << u"http://h/a.ogg"_s << QString();
    QTest::newRow("wma") << u"http://h/a.WMA"_s << u".wma"_s;
    QTest::newRow("rm") << u"http://h/a.rm"_s << u".rm"_s;
    QTest::newRow("ram is not rm") << u"http://h/a.ram"_s << u".ram"_s;
    QTest::newRow("ra") << u"http://h/a.ra"_s << u".ra"_s;
    QTest::newRow("mpeg") << u"http://h/a.mpeg"_s << u".mpeg"_s;
    QTest::newRow("mpg") << u"http://h/a.mpg"_s << u".mpg"_s;
    QTest::newRow("asf") << u"http://h/a.asf"_s << u".asf"_s;
    QTest::newRow("wmv") << u"http://h/a.wmv"_s << u".wmv"_s;
    QTest::newRow("swf") << u"http://h/a.swf"_s << u".swf"_s;
    QTest::newRow("path before a query") << u"http://h/a.wma?k=v"_s << u".wma"_s;
    QTest::newRow("file in the query") << u"http://h/get?f=song.rm"_s << u".rm"_s;
    QTest::newRow("fragment ignored") << u"http://h/a.asf#t=1"_s << u".asf"_s;
}

void TestServicePages::unplayableFormats()
{
    QFETCH(QString, url);
    QTEST(q(unplayableExtension(s(url))), "extension");
}

void TestServicePages::playerWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    QTest::newRow("designed") << u"284"_s << 284.0;
    QTest::newRow("fraction") << u"284.5"_s << 284.5;
    QTest::newRow("missing") << QString() << DefaultPlayerWidth;
    QTest::newRow("not a number") << u"284px"_s << DefaultPlayerWidth;
    QTest::newRow("negative") << u"-3"_s << DefaultPlayerWidth;
    QTest::newRow("huge") << u"1e9"_s << 4096.0;
    QTest::newRow("infinite") << u"inf"_s << DefaultPlayerWidth;
}

void TestServicePages::playerWidth()
{
    QFETCH(QString, text);
    QTEST(playerWidthFromQuery(s(text)), "width");
}

void TestServicePages::playerPageEscapesEverything()
{
    const QString page = q(playerPage("http://h/a.mp3?x=\"><script>alert(1)</script>&y='z'",
                                      "<img src=x onerror=alert(1)>\"'&", 300));
    QVERIFY(!page.contains(u"<script>alert"_s));
    QVERIFY(!page.contains(u"<img"_s));
    QVERIFY(page.contains(
        u"src=\"http://h/a.mp3?x=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;y=&#39;z&#39;\""_s));
    QVERIFY(page.contains(u">&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;</div>"_s));
    QVERIFY(page.contains(u"width:300px"_s));
}

void TestServicePages::playerPageRefusesNonWebAddresses()
{
    for (const char* url :
         {"javascript:alert(1)//.mp3", "JavaScript:alert(1)//.wma", "data:text/html,x.mp3"}) {
        const QString page = q(playerPage(url, "n", 284));
        QVERIFY2(!page.contains(u"<audio"_s), url);
        QVERIFY2(!page.contains(u"href="_s), url);
        QVERIFY2(page.contains(u"无法播放"_s), url);
    }
}

void TestServicePages::ownAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("path"); // "-": not an address of this service
    QTest::newRow("media address") << u"http://127.0.0.1:8080/media/a%20b.wma"_s << u"/media/a%20b.wma"_s;
    QTest::newRow("names and scheme in any case")
        << u"HTTP://LocalHost:8080/Media/A.WMA"_s << u"/Media/A.WMA"_s;
    QTest::newRow("IPv6 loopback") << u"http://[::1]:8080/media/a.wma"_s << u"/media/a.wma"_s;
    QTest::newRow("fragment dropped") << u"http://127.0.0.1:8080/media/a.wma#t=3"_s << u"/media/a.wma"_s;
    QTest::newRow("no path") << u"http://127.0.0.1:8080"_s << u"/"_s;
    QTest::newRow("another host") << u"http://127.0.0.2:8080/media/a.wma"_s << u"-"_s;
    QTest::newRow("a name ending like ours") << u"http://evil127.0.0.1:8080/media/a.wma"_s << u"-"_s;
    QTest::newRow("another port") << u"http://127.0.0.1:8081/media/a.wma"_s << u"-"_s;
    QTest::newRow("default port is 80") << u"http://127.0.0.1/media/a.wma"_s << u"-"_s;
    QTest::newRow("empty port") << u"http://127.0.0.1:/media/a.wma"_s << u"-"_s;
    QTest::newRow("user part") << u"http://127.0.0.1:8080@evil.test/media/a.wma"_s << u"-"_s;
    QTest::newRow("query") << u"http://127.0.0.1:8080/media/a.wma?x=1"_s << u"-"_s;
    QTest::newRow("query without a path") << u"http://127.0.0.1:8080?/media/a.wma"_s << u"-"_s;
    QTest::newRow("https") << u"https://127.0.0.1:8080/media/a.wma"_s << u"-"_s;
    QTest::newRow("no scheme") << u"127.0.0.1:8080/media/a.wma"_s << u"-"_s;
}

void TestServicePages::ownAddresses()
{
    QFETCH(QString, url);
    const std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]"};
    const std::optional<std::string> path = ownAddressPath(s(url), names, 8080);
    QTEST(path ? q(*path) : u"-"_s, "path");
}

void TestServicePages::playerPageOfALibrarySong()
{
    // The file is asked for as it is when the browser plays its type; the conversion otherwise,
    // or when the file fails; the line and link only when the conversion fails too.
    const std::string url = "http://127.0.0.1:1/media/a\"b.wma";
    const QString page =
        q(playerPage(url, "n", 284, ConvertibleSong{convertedAddress(url), "audio/x-ms-wma"}));
    QVERIFY(page.contains(u"data-src=\"http://127.0.0.1:1/media/a&quot;b.wma\""_s));
    QVERIFY(page.contains(u"data-converted=\"http://127.0.0.1:1/media/a&quot;b.wma?as=opus\""_s));
    QVERIFY(page.contains(u"data-type=\"audio/x-ms-wma\""_s));
    QVERIFY(!page.contains(u" src=\""_s)); // set by the script, after the question
    QVERIFY(page.contains(u"canPlayType(d.type)"_s));
    QVERIFY(page.contains(
        u"<div id=\"failed\" hidden>\n<p class=\"unplayable\">网页播放器不能播放.wma格式的歌曲"_s));
    QCOMPARE(page.count(u"class=\"download\""_s), 1);

    // Another host's WMA gets the line and link at once, with no player, as always.
    const QString foreign = q(playerPage("http://h/a.wma", "n", 284));
    QVERIFY(!foreign.contains(u"<audio"_s));
    QVERIFY(!foreign.contains(u"id=\"failed\""_s));
    QVERIFY(
        foreign.contains(u"网页播放器不能播放.wma格式的歌曲，请点下面的链接下载后用本机的播放器收听。"_s));

    // A library MP3 that fails gets the dead-address line after its conversion fails too.
    const QString mp3 = q(playerPage("http://127.0.0.1:1/a.mp3", "n", 284,
                                     ConvertibleSong{"http://127.0.0.1:1/a.mp3?as=opus", "audio/mpeg"}));
    QVERIFY(mp3.contains(u"<div id=\"failed\" hidden>\n<p class=\"unplayable\">这首歌现在无法播放"_s));
    QCOMPARE(q(convertedAddress("http://h/a.wma#x")), u"http://h/a.wma?as=opus"_s);
}

void TestServicePages::configAnswerEscapesValues()
{
    ConfigValues values = defaultConfigValues(1234);
    values.beginFlag = "[p class=\"a&b\"]";
    values.defaultSinger = "A<B>";
    const QString page = q(configAnswerPage(values, ConfigAnswerMode::Normal));
    // innerHTML gives quotes back as they are and "&", "<", ">" as entities: write them so.
    QVERIFY(page.contains(u"\\strbeginflag|@|[p class=\"a&amp;b\"]\\"_s));
    QVERIFY(page.contains(u"\\defaultsinger|@|A&lt;B&gt;\\</body></html>"_s));
    QVERIFY(page.endsWith(u"</body></html>"_s));

    values.searchUrl1 = "http://x/?a|@|b";
    const QString broken = q(configAnswerPage(values, ConfigAnswerMode::NoSeparator));
    QVERIFY(!broken.contains(u"|@|"_s));
    QVERIFY(broken.contains(u"\\"_s));
}

void TestServicePages::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // a part of the error text; empty: accepted
    QTest::newRow("defaults") << QStringList() << QString();
    QTest::newRow("all") << QStringList{u"--port"_s,     u"0"_s,
                                        u"--host=::1"_s, u"--db"_s,
                                        u"/tmp/x.db"_s,  u"--library"_s,
                                        u"/music"_s,     u"--config-answer"_s,
                                        u"restart"_s,    u"--default-singer"_s,
                                        u"ABC"_s}
                         << QString();
    QTest::newRow("bad port") << QStringList{u"--port"_s, u"65536"_s} << u"invalid port"_s;
    QTest::newRow("port not a number") << QStringList{u"--port"_s, u"-1"_s} << u"invalid port"_s;
    QTest::newRow("bad mode") << QStringList{u"--config-answer"_s, u"weird"_s}
                              << u"invalid --config-answer"_s;
    QTest::newRow("missing value") << QStringList{u"--db"_s} << u"needs a value"_s;
    QTest::newRow("unknown") << QStringList{u"--frobnicate"_s} << u"unknown option"_s;
    QTest::newRow("unknown with a value") << QStringList{u"--frobnicate=3"_s} << u"unknown option"_s;
    QTest::newRow("stray argument") << QStringList{u"--port"_s, u"1"_s, u"2"_s} << u"unknown option: 2"_s;
    QTest::newRow("no threads") << QStringList{u"--threads"_s, u"0"_s} << u"invalid thread count"_s;
    QTest::newRow("signed threads") << QStringList{u"--threads=+4"_s} << u"invalid thread count"_s;
    QTest::newRow("too many threads")
        << QStringList{u"--threads"_s, u"100000"_s} << u"invalid thread count"_s;
    QTest::newRow("host name missing") << QStringList{u"--allow-host"_s} << u"needs a value"_s;
    QTest::newRow("one host name per option")
        << QStringList{u"--allow-host"_s, u"a.test"_s, u"b.test"_s} << u"unknown option: b.test"_s;
    QTest::newRow("no workers") << QStringList{u"--workers"_s, u"0"_s} << u"invalid worker count"_s;
    QTest::newRow("no timeout") << QStringList{u"--request-timeout"_s, u"0"_s}
                                << u"invalid --request-timeout"_s;
    QTest::newRow("timeout over an hour")
        << QStringList{u"--idle-timeout"_s, u"3600.5"_s} << u"invalid --idle-timeout"_s;
    QTest::newRow("timeout with a bare dot")
        << QStringList{u"--idle-timeout"_s, u"1."_s} << u"invalid --idle-timeout"_s;
    QTest::newRow("header limit too small")
        << QStringList{u"--max-header-bytes"_s, u"100"_s} << u"invalid --max-header-bytes"_s;
    QTest::newRow("no connections") << QStringList{u"--max-connections"_s, u"0"_s}
                                    << u"invalid --max-connections"_s;
}

void TestServicePages::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    std::vector<std::string> list;
    for (const QString& a : args)
        list.push_back(s(a));
    const ParseResult result = parseOptions(list);
    if (!error.isEmpty()) {
        QVERIFY2(q(result.error).contains(error), result.error.c_str());
        return;
    }
    QCOMPARE(q(result.error), QString());
    if (QTest::currentDataTag() == QByteArrayLiteral("defaults")) {
        QCOMPARE(result.options.port, 18067);
        QCOMPARE(q(result.options.host), u"127.0.0.1"_s);
        QVERIFY(q(result.options.dbPath).endsWith(u"tunoka-service/service.db"_s));
        QVERIFY(result.options.configAnswer == ConfigAnswerMode::Normal);
        QCOMPARE(q(configValues(result.options, 99).searchUrl1), u"http://localhost:99/m?lm=-1&word="_s);
    } else {
        QCOMPARE(result.options.port, 0);
        QCOMPARE(q(result.options.host), u"::1"_s);
        QCOMPARE(q(result.options.dbPath), u"/tmp/x.db"_s);
        QCOMPARE(result.options.libraryPaths, std::vector<std::string>{"/music"});
        QVERIFY(result.options.configAnswer == ConfigAnswerMode::Restart);
        const ConfigValues values = configValues(result.options, 5);
        QCOMPARE(q(values.defaultSinger), u"ABC"_s);
        QCOMPARE(q(values.lyricUrl1), u"http://localhost:5/lrc?word="_s);
    }
}

void TestServicePages::serverSettings_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("threads"); // 0: the default, the machine's cores
    QTest::addColumn<QString>("accessLog");
    QTest::addColumn<QStringList>("allowHosts");
    QTest::newRow("defaults") << QStringList() << 0 << QString() << QStringList();
    QTest::newRow("set") << QStringList{u"--threads"_s, u"3"_s, u"--access-log=-"_s, u"--allow-host"_s,
                                        u"music.test"_s}
                         << 3 << u"-"_s << QStringList{u"music.test"_s};
    QTest::newRow("last wins, host names add up")
        << QStringList{u"--threads=2"_s,    u"--threads=8"_s,   u"--access-log"_s, u"/tmp/a.log"_s,
                       u"--allow-host=a"_s, u"--access-log="_s, u"--allow-host"_s, u"B.test"_s}
        << 8 << QString() << QStringList{u"a"_s, u"B.test"_s};
}

void TestServicePages::serverSettings()
{
    QFETCH(QStringList, args);
    QFETCH(int, threads);
    std::vector<std::string> list;
    for (const QString& a : args)
        list.push_back(s(a));
    const ParseResult result = parseOptions(list);
    QCOMPARE(q(result.error), QString());
    if (threads)
        QCOMPARE(result.options.threads, threads);
    else
        QVERIFY(result.options.threads >= 1);
    QTEST(q(result.options.accessLog), "accessLog");
    QStringList hosts;
    for (const std::string& host : result.options.allowHosts)
        hosts.append(q(host));
    QTEST(hosts, "allowHosts");
}

void TestServicePages::limits()
{
    const ParseResult defaults = parseOptions({});
    QCOMPARE(defaults.options.limits.requestTimeout.count(), 10000);
    QCOMPARE(defaults.options.limits.idleTimeout.count(), 5000);
    QCOMPARE(defaults.options.limits.maxHeaderBytes, size_t(16384));
    QCOMPARE(defaults.options.limits.maxBodyBytes, size_t(1048576));
    QCOMPARE(defaults.options.limits.maxConnections, size_t(4096));
    QCOMPARE(defaults.options.maxNoticeRows, 100000LL);
    QCOMPARE(defaults.options.maxSongsPerClient, 10000LL);

    const ParseResult set =
        parseOptions({"--request-timeout", "2.25", "--idle-timeout=0.5", "--max-header-bytes", "8192",
                      "--max-body-bytes", "65536", "--max-connections", "10", "--max-notice-rows", "50",
                      "--max-songs-per-client", "7", "--workers", "3"});
    QCOMPARE(q(set.error), QString());
    QCOMPARE(set.options.limits.requestTimeout.count(), 2250);
    QCOMPARE(set.options.limits.idleTimeout.count(), 500);
    QCOMPARE(set.options.limits.maxHeaderBytes, size_t(8192));
    QCOMPARE(set.options.limits.maxBodyBytes, size_t(65536));
    QCOMPARE(set.options.limits.maxConnections, size_t(10));
    QCOMPARE(set.options.maxNoticeRows, 50LL);
    QCOMPARE(set.options.maxSongsPerClient, 7LL);
    QCOMPARE(set.options.workers, 3);
}

void TestServicePages::convertCacheOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<qulonglong>("bytes"); // 0: refused
    QTest::newRow("default") << QStringList() << qulonglong(1) * 1024 * 1024 * 1024;
    QTest::newRow("bytes") << QStringList{u"--convert-cache-size"_s, u"1048576"_s} << qulonglong(1048576);
    QTest::newRow("megabytes") << QStringList{u"--convert-cache-size=500M"_s}
                               << qulonglong(500) * 1024 * 1024;
    QTest::newRow("gigabytes, lower case")
        << QStringList{u"--convert-cache-size"_s, u"20g"_s} << qulonglong(20) * 1024 * 1024 * 1024;
    QTest::newRow("under a megabyte") << QStringList{u"--convert-cache-size"_s, u"1000K"_s} << qulonglong(0);
    QTest::newRow("zero") << QStringList{u"--convert-cache-size"_s, u"0"_s} << qulonglong(0);
    QTest::newRow("unknown unit") << QStringList{u"--convert-cache-size"_s, u"5X"_s} << qulonglong(0);
    QTest::newRow("unit alone") << QStringList{u"--convert-cache-size"_s, u"G"_s} << qulonglong(0);
    QTest::newRow("two units") << QStringList{u"--convert-cache-size"_s, u"5MB"_s} << qulonglong(0);
    QTest::newRow("past a petabyte") << QStringList{u"--convert-cache-size"_s, u"2000T"_s} << qulonglong(0);
    QTest::newRow("negative") << QStringList{u"--convert-cache-size=-5M"_s} << qulonglong(0);
}

void TestServicePages::convertCacheOptions()
{
    QFETCH(QStringList, args);
    QFETCH(qulonglong, bytes);
    std::vector<std::string> list;
    for (const QString& a : args)
        list.push_back(s(a));
    const ParseResult result = parseOptions(list);
    if (bytes == 0) {
        QVERIFY2(q(result.error).contains(u"invalid --convert-cache-size"_s), result.error.c_str());
        return;
    }
    QCOMPARE(q(result.error), QString());
    QCOMPARE(qulonglong(result.options.convertCacheBytes), bytes);
    QVERIFY(q(result.options.cacheDir).endsWith(u"/tunoka-service"_s));
    QCOMPARE(q(parseOptions({"--cache-dir", "/srv/cache"}).options.cacheDir), u"/srv/cache"_s);
}

void TestServicePages::searchCacheOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<qlonglong>("bytes"); // -1: refused
    QTest::newRow("default") << QStringList() << qlonglong(16) * 1024 * 1024;
    QTest::newRow("none") << QStringList{u"--search-cache-size"_s, u"0"_s} << qlonglong(0);
    QTest::newRow("megabytes") << QStringList{u"--search-cache-size=64M"_s} << qlonglong(64) * 1024 * 1024;
    QTest::newRow("under a megabyte") << QStringList{u"--search-cache-size"_s, u"100K"_s} << qlonglong(-1);
    QTest::newRow("zero with a unit") << QStringList{u"--search-cache-size"_s, u"0M"_s} << qlonglong(-1);
    QTest::newRow("negative") << QStringList{u"--search-cache-size=-1"_s} << qlonglong(-1);
}

void TestServicePages::searchCacheOptions()
{
    QFETCH(QStringList, args);
    QFETCH(qlonglong, bytes);
    std::vector<std::string> list;
    for (const QString& a : args)
        list.push_back(s(a));
    const ParseResult result = parseOptions(list);
    if (bytes < 0) {
        QVERIFY2(q(result.error).contains(u"invalid --search-cache-size"_s), result.error.c_str());
        return;
    }
    QCOMPARE(q(result.error), QString());
    QCOMPARE(qlonglong(result.options.searchCacheBytes), bytes);
}

void TestServicePages::pictures_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("linePixel");
    QTest::addColumn<QPoint>("plainPixel");
    QTest::addColumn<int>("lineCount");
    QTest::newRow("grid cell") << QByteArray::fromStdString(gridCellGif()) << QSize(16, 16) << QPoint(7, 0)
                               << QPoint(7, 7) << 31;
    QTest::newRow("page background") << QByteArray::fromStdString(pageBackgroundGif()) << QSize(32, 32)
                                     << QPoint(8, 0) << QPoint(9, 0) << 8;
}

void TestServicePages::pictures()
{
    QFETCH(QByteArray, gif);
    QFETCH(QPoint, linePixel);
    QFETCH(QPoint, plainPixel);
    QVERIFY(gif.startsWith("GIF89a"));
    QImage image;
    QVERIFY(image.loadFromData(gif, "GIF"));
    QTEST(image.size(), "size");
    // Light, and the pattern is really there: the decoder read every code where it belongs.
    QVERIFY(image.pixelColor(plainPixel).lightness() > 230);
    QVERIFY(image.pixelColor(linePixel) != image.pixelColor(plainPixel));
    QVERIFY(image.pixelColor(linePixel).lightness() > 180);
    // Every code in place, also after the clear codes the encoder inserts.
    int lines = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            lines += image.pixel(x, y) == image.pixel(linePixel) ? 1 : 0;
    }
    QTEST(lines, "lineCount");
    QCOMPARE(image.pixel(0, image.height() - 1) == image.pixel(linePixel),
             QTest::currentDataTag() == QByteArray("grid cell"));
}

QTEST_GUILESS_MAIN(TestServicePages)
#include "tst_service_pages.moc"
