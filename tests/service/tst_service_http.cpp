// The real service on a free port, talked to over HTTP as the client talks to it.
#include "support/httpget.h"
#include "support/testservice.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using tnk::test::HttpAnswer;
using tnk::test::httpGet;
using tnk::test::rawHttpGet;
using tnk::test::TestService;

namespace {

// The records the service hands out by default, as they stand in the page body.
QString defaultRecords(quint16 port)
{
    // Builds the seven records, each ended by a backslash, with "&" written as "&amp;", the lyric
    // flags in square brackets, and both engine addresses on this service's own port.
    const QString engine = u"http://localhost:%1/"_s.arg(port);
    return u"strsearchurl1|@|"_s + engine +
           u"m?lm=-1&amp;word=\\strsearchurl2|@|&amp;pn=\\strsearchlyric1|@|"_s + engine +
           u"lrc?word=\\strsearchlyric2|@|&amp;pn=0\\strbeginflag|@|[div class=\"lrc\"]\\"
           "strendflag|@|[div class=\"lrcend\"]\\defaultsinger|@|林夏\\"_s;
}

QString configPage(const QString& records)
{
    // The records are the body's only content, with nothing between them and the tags.
    return u"<html><head><meta charset=\"utf-8\"><title>tunoka</title></head><body>"_s + records +
           u"</body></html>"_s;
}

// The client's configuration address for this service.
QUrl configUrl(const TestService& service, const QString& cid = u"-2147483648"_s)
{
    // The cid is sent and stored as text; configurationAnswer reads the default back unchanged.
    return QUrl(service.serviceBase() + u"checkReg_1005.asp?softVersion=1.067β&act=1&cid="_s + cid);
}

QString text(const HttpAnswer& answer)
{
    return QString::fromUtf8(answer.body);
}

} // namespace

class TestServiceHttp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void configurationAnswer();
    void configurationModes_data();
    void configurationModes();
    void configurationOverrides();

    void player_data();
    void player();
    void playerKeepsAddressWithSecondQuestionMark();
    void playsAreRecorded();

    void exitNotice();
    void unknownNoticesAreNotServed_data();
    void unknownNoticesAreNotServed();

    void pages_data();
    void pages();
    void pictures_data();
    void pictures();
    void notFound_data();
    void notFound();
    void requestsAreBounded();

    void commandLine();

private:
    // Tests that need other start options start a TestService of their own instead.
    TestService m_service; // default configuration, shared by the tests that do not restart it
};

void TestServiceHttp::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestServiceHttp::cleanupTestCase()
{
    // Stops the shared service after the last slot.
    m_service.stop();
}

void TestServiceHttp::configurationAnswer()
{
    // The window runs from two seconds before the request to two seconds after the check, leaving
    // room for rounding and clock steps.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    const HttpAnswer answer = httpGet(configUrl(m_service));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    // The exact page: the records are the body's whole content, nothing follows </html>.
    QCOMPARE(text(answer), configPage(defaultRecords(m_service.port())));

    // Reads the service's own database. Only this slot sends the default cid to the shared
    // service, so exactly one act=1 row may exist. That row must hold the version text as sent,
    // the loopback peer, and an ISO time with milliseconds.
    const auto rows =
        m_service.query(u"SELECT cid, act, version, remote, time FROM notices WHERE act = 1 AND cid = ?"_s,
                        {u"-2147483648"_s});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toString(), u"-2147483648"_s);
    QCOMPARE(rows[0][1].toLongLong(), 1);
    QCOMPARE(rows[0][2].toString(), u"1.067β"_s);
    QCOMPARE(rows[0][3].toString(), u"127.0.0.1"_s);
    const QDateTime time = QDateTime::fromString(rows[0][4].toString(), Qt::ISODateWithMs);
    QVERIFY2(time.isValid(), qPrintable(rows[0][4].toString()));
    QVERIFY(time >= before && time <= QDateTime::currentDateTimeUtc().addSecs(2));
}

void TestServiceHttp::configurationModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("normal") << u"normal"_s;
    QTest::newRow("restart") << u"restart"_s;
    QTest::newRow("no-records") << u"no-records"_s;
    QTest::newRow("no-separator") << u"no-separator"_s;
}

void TestServiceHttp::configurationModes()
{
    QFETCH(QString, mode);
    TestService service;
    // Each row starts its own service, with the mode passed on the command line.
    QVERIFY2(service.start({u"--config-answer"_s, mode}), qPrintable(service.errorString()));
    const HttpAnswer answer = httpGet(configUrl(service, u"5"_s));
    QCOMPARE(answer.status, 200);
    const QString page = text(answer);
    const QString records = defaultRecords(service.port());

    // "normal" gives the default page exactly, and "restart" puts a "restart|@|true" record before
    // the defaults. "no-records" leaves no backslash yet still a complete page. "no-separator"
    // keeps at least the seven record ends of the defaults but no "|@|" between key and value.
    if (mode == u"normal"_s) {
        QCOMPARE(page, configPage(records));
    } else if (mode == u"restart"_s) {
        QCOMPARE(page, configPage(u"restart|@|true\\"_s + records));
    } else if (mode == u"no-records"_s) {
        QVERIFY(!page.contains(u'\\'));
        QVERIFY(page.contains(u"</body></html>"_s));
    } else {
        QVERIFY(page.count(u'\\') >= 7);
        QVERIFY(!page.contains(u"|@|"_s));
    }
    // Whatever the answer, the registration is recorded.
    QCOMPARE(service.query(u"SELECT count(*) FROM notices WHERE act = 1 AND cid = '5'"_s).value(0).value(0),
             QVariant(1LL));
}

void TestServiceHttp::configurationOverrides()
{
    TestService service;
    // Both the "--opt value" and "--opt=value" forms are accepted, and each option replaces one
    // record. The "&" in the given address comes out as "&amp;", while strsearchurl2 and
    // strsearchlyric1, not given here, keep their defaults on this service's port.
    QVERIFY2(service.start({u"--search-url1"_s, u"http://localhost:1/s?a=1&b="_s, u"--lyric-url2"_s,
                            u"&pn=1"_s, u"--begin-flag"_s, u"[div id=\"x\"]"_s, u"--end-flag=[/div]"_s,
                            u"--default-singer"_s, u"ABC"_s}),
             qPrintable(service.errorString()));
    const HttpAnswer answer = httpGet(configUrl(service));
    QCOMPARE(answer.status, 200);
    const QString port = QString::number(service.port());
    QCOMPARE(text(answer),
             configPage(u"strsearchurl1|@|http://localhost:1/s?a=1&amp;b=\\strsearchurl2|@|&amp;pn=\\"
                        "strsearchlyric1|@|http://localhost:"_s +
                        port +
                        u"/lrc?word=\\strsearchlyric2|@|&amp;pn=1\\strbeginflag|@|[div id=\"x\"]\\"
                        "strendflag|@|[/div]\\defaultsinger|@|ABC\\"_s));
}

void TestServiceHttp::player_data()
{
    // Each row gives a query for play.asp, the texts that must appear, and the texts that must
    // not.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<bool>("raw"); // sent byte for byte, without the encoding a browser applies

    // An empty url gives the welcome page with no player, and wbPlayWidth becomes a CSS width in
    // pixels.
    QTest::newRow("start page") << u"softVersion=1.067β&act=play&wbPlayWidth=284&url=&Sn="_s
                                << QStringList{u"欢迎使用 Tunoka"_s, u"width:284px"_s}
                                << QStringList{u"<audio"_s} << false;
    // The address runs from "url=" up to "&Sn=", so its own "?id=7&k=v" stays with it, with the
    // "&" escaped in the attribute. A fractional width stays "284.5px".
    QTest::newRow("address with its own query")
        << u"softVersion=1.067β&act=play&cid=42&wbPlayWidth=284.5&url=http://127.0.0.1:9/m/a.mp3?id=7&k=v&Sn=林夏 - 雨"_s
        << QStringList{u"<audio id=\"player\" controls autoplay preload=\"auto\" "_s,
                       u"src=\"http://127.0.0.1:9/m/a.mp3?id=7&amp;k=v\"></audio>"_s,
                       u"<div class=\"name\" title=\"林夏 - 雨\">林夏 - 雨</div>"_s, u"width:284.5px"_s}
        << QStringList{u"欢迎"_s} << false;
    // The name's <, >, " and ' become entities, whether QUrl encodes the request or it goes raw in
    // the next row.
    QTest::newRow("hostile name")
        << u"act=play&cid=1&wbPlayWidth=284&url=http://h/a.mp3&Sn=<script>alert(1)</script>\"'"_s
        << QStringList{u">&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;</div>"_s}
        << QStringList{u"<script>"_s} << false;
    QTest::newRow("hostile name, raw")
        << u"act=play&cid=1&wbPlayWidth=284&url=http://h/a.mp3&Sn=<script>alert(1)</script>\"'"_s
        << QStringList{u">&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;</div>"_s}
        << QStringList{u"<script>"_s} << true;
    // A quote in the address cannot close the src attribute: it and the tag after it come out as
    // entities.
    QTest::newRow("hostile address") << u"act=play&cid=1&wbPlayWidth=284&url=http://h/a.mp3\"><b>x&Sn=n"_s
                                     << QStringList{u"src=\"http://h/a.mp3&quot;&gt;&lt;b&gt;x\""_s}
                                     << QStringList{u"<b>"_s} << true;
    // A wma address is not put in an audio element; the page says so and links to the address
    // instead.
    QTest::newRow("format the browser cannot play")
        << u"act=play&cid=1&wbPlayWidth=284&url=http://h/song.wma?k=v&Sn=歌"_s
        << QStringList{u"网页播放器不能播放.wma格式的歌曲"_s, u"href=\"http://h/song.wma?k=v\""_s}
        << QStringList{u"<audio"_s} << false;
}

void TestServiceHttp::player()
{
    QFETCH(QString, query);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(bool, raw);
    // Raw rows send the query's UTF-8 bytes unencoded on a fixed "/tnka/play.asp" path; the other
    // rows go through QUrl from serviceBase.
    const HttpAnswer answer = raw ? rawHttpGet(m_service.port(), "/tnka/play.asp?" + query.toUtf8())
                                  : httpGet(QUrl(m_service.serviceBase() + u"play.asp?"_s + query));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QString page = text(answer);
    for (const QString& part : present)
        QVERIFY2(page.contains(part), qPrintable(u"missing: "_s + part + u"\n"_s + page));
    for (const QString& part : absent)
        QVERIFY2(!page.contains(part), qPrintable(u"unexpected: "_s + part + u"\n"_s + page));
}

void TestServiceHttp::playerKeepsAddressWithSecondQuestionMark()
{
    // Exactly the bytes a browser sends: the song address's "?" is not encoded.
    const HttpAnswer answer =
        rawHttpGet(m_service.port(),
                   "/tnka/play.asp?act=play&cid=3&wbPlayWidth=284&url=http://h/a.mp3?k=v&x=y&Sn=%E6%AD%8C");
    QCOMPARE(answer.status, 200);
    // Everything after "url=" up to "&Sn=" stays in the address, the second "?" included.
    QVERIFY(text(answer).contains(u"src=\"http://h/a.mp3?k=v&amp;x=y\""_s));
    QVERIFY(text(answer).contains(u">歌</div>"_s));
}

void TestServiceHttp::playsAreRecorded()
{
    // The marker address is used nowhere else, so the query below finds exactly this one play.
    const QString marker = u"http://127.0.0.1:9/rec/b.mp3?id=1&k=v"_s;
    const HttpAnswer answer = httpGet(
        QUrl(m_service.serviceBase() + u"play.asp?softVersion=1.067β&act=play&cid=-9&wbPlayWidth=284&url="_s +
             marker + u"&Sn=林夏"_s));
    QCOMPARE(answer.status, 200);
    const auto rows = m_service.query(u"SELECT cid, url, name, time FROM plays WHERE url = ?"_s, {marker});
    QCOMPARE(rows.size(), 1);
    // The cid comes back as the text "-9", the name as sent, and a time is stored.
    QCOMPARE(rows[0][0].toString(), u"-9"_s);
    QCOMPARE(rows[0][2].toString(), u"林夏"_s);
    QVERIFY(!rows[0][3].toString().isEmpty());
    // The start page plays nothing and records nothing.
    QCOMPARE(m_service.query(u"SELECT count(*) FROM plays WHERE url = ''"_s).value(0).value(0),
             QVariant(0LL));
}

void TestServiceHttp::exitNotice()
{
    // The client writes the page name in two spellings.
    for (const QString& page : {u"checkreg.asp"_s, u"checkReg.asp"_s}) {
        // Both spellings are served, and each stores one exit notice, so cid -31 ends up with two
        // rows.
        const HttpAnswer answer = httpGet(QUrl(m_service.serviceBase() + page + u"?cid=-31&act=9"_s));
        QCOMPARE(answer.status, 200);
    }
    const auto rows = m_service.query(u"SELECT act, version, remote, time FROM notices WHERE cid = '-31'"_s);
    QCOMPARE(rows.size(), 2);
    for (const QVariantList& row : rows) {
        QCOMPARE(row[0].toLongLong(), 9);
        // Without softVersion, the version column is NULL; the peer and an ISO time are stored as
        // for a registration.
        QVERIFY(row[1].isNull());
        QCOMPARE(row[2].toString(), u"127.0.0.1"_s);
        QVERIFY(QDateTime::fromString(row[3].toString(), Qt::ISODateWithMs).isValid());
    }
}

void TestServiceHttp::unknownNoticesAreNotServed_data()
{
    // Each query must be refused. The cases are no act, an act the service does not know, and
    // act=8 whose song address holds "act=9"; only the request's own act parameter counts.
    QTest::addColumn<QString>("query");
    QTest::newRow("no act") << u"cid=-32"_s;
    QTest::newRow("unknown act") << u"act=5&cid=-32"_s;
    QTest::newRow("the song's own act=9 is not ours") << u"act=8&cid=-32&url=http://h/a.mp3?act=9"_s;
}

void TestServiceHttp::unknownNoticesAreNotServed()
{
    QFETCH(QString, query);
    QCOMPARE(httpGet(QUrl(m_service.serviceBase() + u"checkReg.asp?"_s + query)).status, 404);
    // The refusal must store nothing under cid -32.
    QCOMPARE(m_service.query(u"SELECT count(*) FROM notices WHERE cid = '-32'"_s).value(0).value(0),
             QVariant(0LL));
}

void TestServiceHttp::pages_data()
{
    // Lists paths under the root: the lyric start page, the side frame (whose zm parameter must
    // come back HTML-escaped), the print frame, and the home page both by its folder with a slash
    // and by index.htm.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("lyric start page")
        << u"tnka/adv.asp"_s << QStringList{u"歌词将在这里显示"_s} << QStringList();
    QTest::newRow("side frame escapes zm")
        << u"tnka/includeAdv.asp?zm=<b>x</b>\""_s << QStringList{u"&lt;b&gt;x&lt;/b&gt;&quot;"_s}
        << QStringList{u"<b>x"_s};
    QTest::newRow("print frame") << u"tnka/printLyric.asp"_s
                                 << QStringList{u"打印歌词"_s, u"parent.print()"_s, u"保存歌词"_s,
                                                u"ZQV_SAVE"_s}
                                 << QStringList();
    QTest::newRow("home page") << u"corvane/"_s << QStringList{u"Tunoka"_s, u"Corvane"_s} << QStringList();
    QTest::newRow("home page file") << u"corvane/index.htm"_s << QStringList{u"Corvane"_s} << QStringList();
}

void TestServiceHttp::pages()
{
    QFETCH(QString, path);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // These pages are addressed from rootUrl, not serviceBase.
    const HttpAnswer answer = httpGet(QUrl(m_service.rootUrl() + path));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QString page = text(answer);
    for (const QString& part : present)
        QVERIFY2(page.contains(part), qPrintable(part));
    for (const QString& part : absent)
        QVERIFY2(!page.contains(part), qPrintable(part));
}

void TestServiceHttp::pictures_data()
{
    // Picture names match whatever the case of folder and file, and a ".." that climbs from
    // "/tnka" to the root still reaches "/mainimg". sameAs names a spelling whose bytes must be
    // equal; an empty sameAs means no comparison.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("sameAs");
    QTest::newRow("grid cell") << QByteArray("/tnka/tnkaimg/1616GeZi.gif") << QByteArray();
    QTest::newRow("grid cell, style sheet spelling")
        << QByteArray("/tnka/tnkaimg/1616GeZi.GIF") << QByteArray("/tnka/tnkaimg/1616GeZi.gif");
    QTest::newRow("grid cell, any case")
        << QByteArray("/TNKA/TnkaImg/1616gezi.gif") << QByteArray("/tnka/tnkaimg/1616GeZi.gif");
    QTest::newRow("background") << QByteArray("/mainimg/crvbg.gif") << QByteArray();
    QTest::newRow("background, one level above the service")
        << QByteArray("/tnka/../mainimg/crvbg.gif") << QByteArray("/mainimg/crvbg.gif");
}

void TestServiceHttp::pictures()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, sameAs);
    const HttpAnswer answer = rawHttpGet(m_service.port(), target);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("image/gif"));
    // A served GIF starts with its "GIF89a" signature, and Content-Length must match the body.
    QVERIFY(answer.body.startsWith("GIF89a"));
    QCOMPARE(answer.header("Content-Length").toInt(), answer.body.size());
    if (!sameAs.isEmpty())
        QCOMPARE(answer.body, rawHttpGet(m_service.port(), sameAs).body);
}

void TestServiceHttp::notFound_data()
{
    // Each target must give 404: unknown pages, the service folder and the root (which get no
    // listing), "/corvane" without the slash that pages serves, and climbs out whether plain,
    // encoded or with backslashes. The list also covers a picture name with something after it and
    // an encoded NUL byte.
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("unknown page") << QByteArray("/tnka/nothing.asp");
    QTest::newRow("service folder") << QByteArray("/tnka/");
    QTest::newRow("root") << QByteArray("/");
    QTest::newRow("home page without its slash") << QByteArray("/corvane");
    QTest::newRow("climb out") << QByteArray("/tnka/tnkaimg/../../../etc/passwd");
    QTest::newRow("climb from the root") << QByteArray("/../../../../etc/passwd");
    QTest::newRow("encoded slashes") << QByteArray("/tnka/tnkaimg/..%2f..%2f..%2fetc%2fpasswd");
    QTest::newRow("encoded dots") << QByteArray("/tnka/%2e%2e/%2e%2e/%2E%2E/etc/passwd");
    QTest::newRow("backslashes") << QByteArray("/tnka/tnkaimg/..\\..\\..\\etc\\passwd");
    QTest::newRow("picture name with a suffix") << QByteArray("/tnka/tnkaimg/1616GeZi.gif.bak");
    QTest::newRow("nul byte") << QByteArray("/tnka/adv.asp%00.gif");
}

void TestServiceHttp::notFound()
{
    QFETCH(QByteArray, target);
    const HttpAnswer answer = rawHttpGet(m_service.port(), target);
    QCOMPARE(answer.status, 404);
    // A body containing "root:" would mean the system password file had been sent.
    QVERIFY(!answer.body.contains("root:"));
}

void TestServiceHttp::requestsAreBounded()
{
    // A target of over 20,000 bytes is refused with 414.
    const HttpAnswer longTarget = rawHttpGet(m_service.port(), "/tnka/adv.asp?x=" + QByteArray(20000, 'a'));
    QCOMPARE(longTarget.status, 414);
    // The service is still there.
    QCOMPARE(rawHttpGet(m_service.port(), "/tnka/adv.asp").status, 200);
}

void TestServiceHttp::commandLine()
{
    // The service program is taken from TUNOKA_SERVICE_EXE.
    const QString exe = qEnvironmentVariable("TUNOKA_SERVICE_EXE");
    QVERIFY(!exe.isEmpty());

    QProcess bad;
    bad.start(exe, {u"--config-answer"_s, u"sometimes"_s});
    QVERIFY(bad.waitForFinished(10000));
    // An unknown --config-answer mode ends with exit code 2 and names the option on standard
    // error.
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(bad.readAllStandardError().contains("--config-answer"));

    QProcess help;
    help.start(exe, {u"--help"_s});
    QVERIFY(help.waitForFinished(10000));
    // --help ends with exit code 0 and must name each of the options below.
    QCOMPARE(help.exitCode(), 0);
    const QByteArray usage = help.readAllStandardOutput();
    for (const char* option : {"--port", "--db", "--config-answer", "--default-singer", "--threads",
                               "--access-log", "--allow-host"})
        QVERIFY2(usage.contains(option), usage.constData());

    // SIGTERM ends it cleanly, with one line on its output.
    QTemporaryDir dir;
    QProcess service;
    // Port 0 lets the system choose the port. The "sub" folder of the database does not exist yet
    // and must be created by the service.
    service.start(exe, {u"--port"_s, u"0"_s, u"--db"_s, dir.filePath(u"sub/s.db"_s)});
    QVERIFY(service.waitForStarted(10000));
    // Waits up to ten seconds, reading in 100 ms steps, for the first whole output line.
    QTRY_VERIFY_WITH_TIMEOUT(
        service.canReadLine() || (service.waitForReadyRead(100) && service.canReadLine()), 10000);
    const QString line = QString::fromUtf8(service.readLine());
    // The line must give the loopback address with the port that was chosen.
    QVERIFY2(QRegularExpression(uR"(^tunoka-service listening on http://127\.0\.0\.1:\d+/\n$)"_s)
                 .match(line)
                 .hasMatch(),
             qPrintable(line));
    service.terminate();
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    // After the line already read, nothing more may have been printed.
    QCOMPARE(service.readAllStandardOutput(), QByteArray());
    // The database file exists afterwards, along with the folder created for it.
    QVERIFY(QFileInfo::exists(dir.filePath(u"sub/s.db"_s)));
}

QTEST_GUILESS_MAIN(TestServiceHttp)
#include "tst_service_http.moc"
