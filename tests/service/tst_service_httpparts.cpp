// The HTTP layer's pure parts: which Host names are answered, and the access log's lines.
#include "service/http/accesslog.h"
#include "service/http/hostcheck.h"

#include <QtTest>

using namespace Qt::StringLiterals;

using namespace tnk::service;

namespace {

// Converts the standard strings back into a QStringList so that QCOMPARE can print both sides when
// they differ. The order is kept, so each comparison also checks the order in which
// allowedHostNames gives its names.
QStringList toList(const std::vector<std::string>& names)
{
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    return list;
}

} // namespace

class TestServiceHttpParts : public QObject
{
    Q_OBJECT

private slots:
    void allowedNames_data();
    void allowedNames();
    void hostHeaders_data();
    void hostHeaders();
    void logLines_data();
    void logLines();
};

void TestServiceHttpParts::allowedNames_data()
{
    QTest::addColumn<QString>("bindHost");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("allowed");

    const QStringList loopback{u"127.0.0.1"_s, u"localhost"_s, u"[::1]"_s};
    QTest::newRow("loopback") << u"127.0.0.1"_s << QStringList() << loopback;
    QTest::newRow("IPv6 loopback") << u"::1"_s << QStringList() << loopback;
    QTest::newRow("loopback and names") << u"127.0.0.1"_s << QStringList{u" Music.Example "_s, u"localhost"_s}
                                        << (loopback + QStringList{u"music.example"_s});
    QTest::newRow("other address: only the names") << u"0.0.0.0"_s << QStringList{u"box.lan"_s, u"fe80::1"_s}
                                                   << QStringList{u"box.lan"_s, u"[fe80::1]"_s};
    QTest::newRow("other address, no names") << u"192.168.1.5"_s << QStringList() << QStringList();
}

void TestServiceHttpParts::allowedNames()
{
    QFETCH(QString, bindHost);
    QFETCH(QStringList, extra);
    QFETCH(QStringList, allowed);

    // Builds the extras as std::string because allowedHostNames takes standard strings rather than
    // Qt ones.
    std::vector<std::string> names;
    for (const QString& name : extra)
        names.push_back(name.toStdString());
    QCOMPARE(toList(allowedHostNames(bindHost.toStdString(), names)), allowed);
}

void TestServiceHttpParts::hostHeaders_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("address") << u"127.0.0.1"_s << u"127.0.0.1"_s << true;
    QTest::newRow("port") << u"localhost:18067"_s << u"localhost"_s << true;
    QTest::newRow("case and blanks") << u" LOCALHOST:1 "_s << u"localhost"_s << true;
    QTest::newRow("IPv6 with port") << u"[::1]:80"_s << u"[::1]"_s << true;
    QTest::newRow("IPv6 unclosed") << u"[::1"_s << u""_s << false;
    QTest::newRow("suffix") << u"localhost.attacker.example"_s << u"localhost.attacker.example"_s << false;
    QTest::newRow("other loopback address") << u"127.0.0.2"_s << u"127.0.0.2"_s << false;
    QTest::newRow("empty") << u""_s << u""_s << false;
}

void TestServiceHttpParts::hostHeaders()
{
    QFETCH(QString, header);
    QFETCH(QString, name);
    QFETCH(bool, allowed);

    QCOMPARE(QString::fromStdString(hostName(header.toStdString())), name);
    QCOMPARE(isHostAllowed(header.toStdString(), allowedHostNames("127.0.0.1", {})), allowed);
}

// Each expected line is the remote address, two dashes, a bracketed UTC time, the quoted request
// line, the status and the byte count. An empty request line is logged as "-" inside the quotes,
// and zero bytes as a bare "-". Quotes, CR, LF and bytes above 0x7F are written as lower-case \xNN
// escapes, so a request line can neither end its log line early nor make a second one.
void TestServiceHttpParts::logLines_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<int>("status");
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QByteArray>("line");

    // 2026-12-13 15:04:05 UTC
    QTest::newRow("plain")
        << u"127.0.0.1"_s << QByteArray("GET /m?word=a HTTP/1.1") << 200 << 5120ULL
        << QByteArray("127.0.0.1 - - [13/Dec/2026:15:04:05 +0000] \"GET /m?word=a HTTP/1.1\" 200 5120");
    QTest::newRow("no body, no line") << u"::1"_s << QByteArray() << 414 << 0ULL
                                      << QByteArray("::1 - - [13/Dec/2026:15:04:05 +0000] \"-\" 414 -");
    QTest::newRow("forged line and quotes")
        << u"10.0.0.1"_s << QByteArray("GET /\"x\r\n1.2.3.4 - - [x] \"GET / HTTP/1.1\" 200 1 HTTP/1.1") << 200
        << 1ULL
        << QByteArray("10.0.0.1 - - [13/Dec/2026:15:04:05 +0000] \"GET /\\x22x\\x0d\\x0a1.2.3.4 - - [x] "
                      "\\x22GET / HTTP/1.1\\x22 200 1 HTTP/1.1\" 200 1");
    QTest::newRow("bytes past ASCII")
        << u"127.0.0.1"_s << QByteArray("GET /\xE6\x9E\x97 HTTP/1.1") << 404 << 9ULL
        << QByteArray("127.0.0.1 - - [13/Dec/2026:15:04:05 +0000] "
                      "\"GET /\\xe6\\x9e\\x97 HTTP/1.1\" 404 9");
}

void TestServiceHttpParts::logLines()
{
    QFETCH(QString, remote);
    QFETCH(QByteArray, requestLine);
    QFETCH(int, status);
    QFETCH(qulonglong, bytes);
    QFETCH(QByteArray, line);

    // A fixed timestamp keeps the bracketed time in every expected line the same on each run, and
    // the +0000 shows that commonLogLine formats the time in UTC.
    const std::time_t when = 1797174245; // 2026-12-13 15:04:05 UTC
    QCOMPARE(QByteArray::fromStdString(
                 commonLogLine(remote.toStdString(), when, requestLine.toStdString(), status, bytes)),
             line);
}

// No QCoreApplication is needed, because these functions use no event loop or sockets.
QTEST_APPLESS_MAIN(TestServiceHttpParts)
#include "tst_service_httpparts.moc"
