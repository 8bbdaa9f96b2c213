/*
 * Exercises PageTransport against scripted local servers: connection reuse and per-host limits,
 * the request head it sends, cookies, redirects handed back without being followed, decompression
 * under a size limit, cancellation, and teardown while requests are in flight. Requests go out
 * through get(url, maxBytes, callback), and each answer arrives as a PageAnswer carrying status,
 * body, content type, URL, redirect, error and an overSize flag. Answers reach the callback
 * through the calling thread's event queue, so fetch spins the event loop to make a blocking call.
 * keepAlive builds server scripts that answer every request on one connection.
 */
#include "browser/fetchbrowser.h"
#include "browser/pagetransport.h"
#include "support/rawserver.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <optional>

using namespace Qt::StringLiterals;
using tnk::FetchBrowser;
using tnk::PageAnswer;
using tnk::PageTransport;
using tnk::test::RawServer;
using tnk::test::ScriptedServer;

namespace {

// The default body limit of one megabyte is far above every body served here. Only the
// decompression test passes its own limit.
constexpr qint64 Limit = 1024 * 1024;

// The answer to one GET, or none when it did not come within five seconds.
std::optional<PageAnswer> fetch(PageTransport& transport, const QString& url, qint64 maxBytes = Limit)
{
    std::optional<PageAnswer> answer;
    transport.get(QUrl(url), maxBytes,
                  [&answer](PageTransport::RequestId, PageAnswer& a) { answer = std::move(a); });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 5000))
        return std::nullopt;
    return answer;
}

QByteArray pathOf(const QByteArray& request)
{
    // Takes the request line up to the first CRLF and returns its second space-separated word. For
    // example, GET /p0 HTTP/1.1 gives /p0. A line with no space gives an empty array.
    return request.left(request.indexOf("\r\n")).split(' ').value(1);
}

// Answers every request on a connection kept alive, by `answer(path)`: a whole response, sent
// `holdMs` after the request.
ScriptedServer::Script keepAlive(std::function<QByteArray(const QByteArray& path)> answer, int holdMs = 0)
{
    // Loops on one connection. An empty read ends the script, and so does a failed send. The
    // connection index argument is ignored.
    return [answer = std::move(answer), holdMs](ScriptedServer::Connection& connection, int) {
        for (;;) {
            const QByteArray request = connection.readRequest();
            if (request.isEmpty())
                return;
            if (holdMs > 0)
                connection.hold(holdMs);
            if (!connection.send(answer(pathOf(request))))
                return;
        }
    };
}

QByteArray response(const QByteArray& headLines, const QByteArray& body)
{
    // Builds a 200 answer whose Content-Length comes from the body, so the client can keep the
    // connection for the next request. For example, body ok gives Content-Length: 2. Each line in
    // headLines must end with CRLF.
    return "HTTP/1.1 200 OK\r\n" + headLines + "Content-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

} // namespace

class TestPageTransport : public QObject
{
    Q_OBJECT
private slots:
    void requestsGoOutAsBeforeOnOneKeptConnection();
    void cookiesAreKeptAcrossRequests();
    void requestsBeyondTheHostLimitWaitForAConnection();
    void redirectsAreHandedOver_data();
    void redirectsAreHandedOver();
    void bodyIsDecompressedAndLimited_data();
    void bodyIsDecompressedAndLimited();
    void cancelledAnswerNeverArrives();
    void goingAwayWithRequestsInFlight();
};

void TestPageTransport::requestsGoOutAsBeforeOnOneKeptConnection()
{
    ScriptedServer server(
        keepAlive([](const QByteArray&) { return response("Content-Type: text/plain\r\n", "ok"); }));
    // A proxy named in the environment is not used.
    qputenv("http_proxy", "http://127.0.0.1:1");
    PageTransport transport;
    for (int n = 0; n < 3; ++n) {
        // Each request has a different path and a percent-encoded query, which must go out byte
        // for byte.
        const std::optional<PageAnswer> answer = fetch(transport, server.url(u"/p%1?q=%E5%91%A8"_s.arg(n)));
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        QCOMPARE(answer->body, QByteArray("ok"));
        QCOMPARE(answer->contentType, QByteArray("text/plain"));
        QCOMPARE(answer->url, QUrl(server.url(u"/p%1?q=%E5%91%A8"_s.arg(n))));
        QVERIFY(answer->error.isEmpty());
    }
    qunsetenv("http_proxy");
    // All three requests shared one kept-alive connection to the server itself, despite http_proxy
    // being set.
    QCOMPARE(server.connections(), 1);

    const QList<QByteArray> requests = server.requests();
    QCOMPARE(requests.size(), 3);
    // Only the first request's head is checked. Each listed line must appear as a whole line, and
    // no Accept header may be sent.
    const QByteArray head = requests.first();
    QVERIFY2(head.startsWith("GET /p0?q=%E5%91%A8 HTTP/1.1\r\n"), head.constData());
    const QList<QByteArray> lines = {
        "User-Agent: Mozilla/5.0", "Accept-Encoding: zstd, br, gzip, deflate",
        "Connection: Keep-Alive",  "Cache-Control: no-cache",
        "Pragma: no-cache",        "Accept-Language: " + PageTransport::acceptLanguage()};
    for (const QByteArray& line : lines) {
        const QByteArray wanted = "\r\n" + line + "\r\n";
        QVERIFY2(head.contains(wanted), QByteArray(line + " missing from\n" + head).constData());
    }
    QVERIFY2(!head.contains("\r\nAccept:"), head.constData());
}

void TestPageTransport::requestsBeyondTheHostLimitWaitForAConnection()
{
    // Every answer is held a while, so that all the requests are out at once.
    ScriptedServer server(keepAlive([](const QByteArray&) { return response({}, "ok"); }, 100));
    PageTransport transport;
    // Twice the per-host limit, with each answer held 100 ms, so half of the requests must wait
    // for a connection to come free.
    const int requests = 2 * int(PageTransport::MaxHostConnections);
    int answered = 0;
    for (int n = 0; n < requests; ++n) {
        transport.get(QUrl(server.url(u"/p%1"_s.arg(n))), Limit,
                      [&answered](PageTransport::RequestId, PageAnswer& a) {
                          if (a.status == 200)
                              ++answered;
                      });
    }
    QTRY_COMPARE_WITH_TIMEOUT(answered, requests, 5000);
    // The transport opened no more connections than its per-host limit and reused them for the
    // waiting requests.
    QCOMPARE(server.connections(), int(PageTransport::MaxHostConnections));
}

void TestPageTransport::cookiesAreKeptAcrossRequests()
{
    // Only /set sets a cookie. The reads before and after it show the cookie absent at first and
    // then sent back.
    ScriptedServer server(keepAlive([](const QByteArray& path) {
        return path == "/set" ? response("Set-Cookie: session=abc; Path=/\r\n", "set") : response({}, "read");
    }));
    PageTransport transport;
    QVERIFY(fetch(transport, server.url(u"/read"_s)));
    QVERIFY(fetch(transport, server.url(u"/set"_s)));
    QVERIFY(fetch(transport, server.url(u"/read"_s)));
    const QList<QByteArray> requests = server.requests();
    QCOMPARE(requests.size(), 3);
    QVERIFY(!requests[0].contains("Cookie:"));
    // The cookie goes back with name and value only, without its Path attribute.
    QVERIFY2(requests[2].contains("\r\nCookie: session=abc\r\n"), requests[2].constData());
}

void TestPageTransport::redirectsAreHandedOver_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("redirect"); // relative to the server; "-" for none
    QTest::addColumn<int>("status");       // 0: the load fails

    // A Location of c?x=1 on /a/b resolves against the path to /a/c?x=1.
    QTest::newRow("302 relative to the path")
        << QByteArray("302 Found\r\nLocation: c?x=1") << u"/a/c?x=1"_s << 302;
    QTest::newRow("301 from the root") << QByteArray("301 Moved\r\nLocation: /d") << u"/d"_s << 301;
    QTest::newRow("303") << QByteArray("303 See Other\r\nLocation: /e") << u"/e"_s << 303;
    QTest::newRow("305") << QByteArray("305 Use Proxy\r\nLocation: /f") << u"/f"_s << 305;
    QTest::newRow("307") << QByteArray("307 Temporary\r\nLocation: /g") << u"/g"_s << 307;
    QTest::newRow("308 absolute") << QByteArray("308 Permanent\r\nLocation: http://127.0.0.1:1/h")
                                  << u"-abs"_s << 308;
    QTest::newRow("300 is an answer") << QByteArray("300 Choices\r\nLocation: /i") << u"-"_s << 300;
    QTest::newRow("302 without Location is an answer") << QByteArray("302 Found") << u"-"_s << 302;
    QTest::newRow("to another scheme fails") << QByteArray("302 Found\r\nLocation: ftp://x/y") << u"-"_s << 0;
}

void TestPageTransport::redirectsAreHandedOver()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, redirect);
    QFETCH(int, status);
    // The server answers with the same fixed bytes, so the row's head becomes the status line and
    // headers, followed by a four-byte body.
    RawServer server("HTTP/1.1 " + head + "\r\nContent-Length: 4\r\n\r\nbody");
    PageTransport transport;
    const std::optional<PageAnswer> answer = fetch(transport, server.url(u"/a/b"_s));
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    // One request only: the transport reports the redirect instead of following it.
    QCOMPARE(server.requests().size(), 1); // never followed here
    if (status == 0) {
        QVERIFY(!answer->error.isEmpty());
        return;
    }
    // Non-redirect answers keep their body. Redirects hand over the resolved target with an empty
    // body.
    if (redirect == u"-") {
        QVERIFY(answer->redirect.isEmpty());
        QCOMPARE(answer->body, QByteArray("body"));
        return;
    }
    // The -abs row expects the absolute target exactly as given.
    const QUrl expected = redirect == u"-abs" ? QUrl(u"http://127.0.0.1:1/h"_s) : QUrl(server.url(redirect));
    QCOMPARE(answer->redirect, expected);
    QVERIFY(answer->body.isEmpty());
}

void TestPageTransport::bodyIsDecompressedAndLimited_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("overSize");
    // A body of 200 KiB of x plus seven bytes of tags, which compresses very well.
    const QByteArray text = "<p>" + QByteArray(200 * 1024, 'x') + "</p>";
    QTest::newRow("under the limit") << text << qint64(text.size()) << false;
    // The compressed answer is a few hundred bytes; the limit holds for what it decompresses to.
    QTest::newRow("over it once decompressed") << text << qint64(text.size() - 1) << true;
}

void TestPageTransport::bodyIsDecompressedAndLimited()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, limit);
    QFETCH(bool, overSize);
    const QByteArray deflated = qCompress(text).mid(4); // a zlib stream, without Qt's length prefix
    ScriptedServer server(keepAlive(
        [&deflated](const QByteArray&) { return response("Content-Encoding: deflate\r\n", deflated); }));
    PageTransport transport;
    const std::optional<PageAnswer> answer = fetch(transport, server.url(u"/z"_s), limit);
    QVERIFY(answer);
    QCOMPARE(answer->overSize, overSize);
    // An over-size answer carries no body at all, not a truncated one.
    QCOMPARE(answer->body, overSize ? QByteArray() : text);
}

void TestPageTransport::cancelledAnswerNeverArrives()
{
    PageTransport transport;
    int arrived = 0;
    // Counts every answer delivered. The test ends by requiring that neither cancelled request
    // reached it.
    const auto count = [&arrived](PageTransport::RequestId, PageAnswer&) {
        ++arrived;
    };

    // In flight: the transfer ends and its connection closes.
    RawServer silent({}, RawServer::Mode::Silent);
    // The silent server never answers. Once the request has reached it, cancel must close the
    // connection, which the server counts as closed by the peer.
    const PageTransport::RequestId waiting = transport.get(QUrl(silent.url(u"/"_s)), Limit, count);
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), 1, 5000);
    transport.cancel(waiting);
    QTRY_COMPARE_WITH_TIMEOUT(silent.closedByPeer(), 1, 5000);

    // Already answered and waiting in the event queue: dropped there.
    ScriptedServer server(keepAlive([](const QByteArray&) { return response({}, "ok"); }));
    const PageTransport::RequestId answered = transport.get(QUrl(server.url(u"/x"_s)), Limit, count);
    // No events run here: the answer is handed over meanwhile, but not run.
    for (int waited = 0; server.requests().isEmpty() && waited < 5000; waited += 10)
        QThread::msleep(10);
    QThread::msleep(200);
    transport.cancel(answered);
    // A request after them is answered as usual.
    QVERIFY(fetch(transport, server.url(u"/y"_s)));
    QTest::qWait(100);
    QCOMPARE(arrived, 0);
}

void TestPageTransport::goingAwayWithRequestsInFlight()
{
    // Reads one request, holds it 300 ms, then answers it. Each connection serves a single
    // request.
    ScriptedServer server([](ScriptedServer::Connection& connection, int) {
        if (connection.readRequest().isEmpty())
            return;
        connection.hold(300);
        connection.send(response({}, "<p>late</p>"));
    });
    // The transport outlives the first browser, so the browser is destroyed while its requests
    // still wait on the transport.
    auto transport = std::make_unique<PageTransport>();
    {
        // A browser deleted with its load and its requests ahead still travelling.
        auto browser = std::make_unique<FetchBrowser>(transport.get());
        browser->Navigate(server.url(u"/now"_s));
        browser->expectNavigations({server.url(u"/next1"_s), server.url(u"/next2"_s)}, {});
        // Navigate and the two expected navigations put three requests on the server before the
        // browser goes away with all three unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 3, 5000);
    }
    QTest::qWait(500); // their answers come in with no browser to take them
    // The transport goes on serving others.
    FetchBrowser other(transport.get());
    QSignalSpy finished(&other, &FetchBrowser::loadFinished);
    other.Navigate(server.url(u"/other"_s));
    QVERIFY(finished.wait(5000));
    // The other browser's load succeeded, so the orphaned answers left the transport usable.
    QVERIFY(!other.lastLoadFailed());

    // A transport deleted with requests in flight stops its thread and hands nothing over.
    RawServer silent({}, RawServer::Mode::Silent);
    bool arrived = false;
    // A request to the silent server, which is still in flight when the transport is destroyed.
    transport->get(QUrl(silent.url(u"/"_s)), Limit,
                   [&arrived](PageTransport::RequestId, PageAnswer&) { arrived = true; });
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), 1, 5000);
    transport.reset();
    QTest::qWait(50);
    // No callback ran after the reset, and the silent server then saw its connection closed.
    QVERIFY(!arrived);
    QTRY_COMPARE_WITH_TIMEOUT(silent.closedByPeer(), 1, 5000);
}

// Runs without a GUI application object, since only networking is exercised.
QTEST_GUILESS_MAIN(TestPageTransport)
#include "tst_pagetransport.moc"
