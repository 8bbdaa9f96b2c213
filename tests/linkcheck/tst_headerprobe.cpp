// The header probe against real servers on loopback: the companion service's media host, small
// socket servers with unusual answers, a refused port and a server that never answers.
#include "linkcheck/headerprobe.h"
#include "linkcheck/probebatch.h"
#include "support/rawserver.h"
#include "support/testservice.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

// Header names the tests look up; with an empty name appended, they check that every lookup
// answers "0" once no header block was kept.
const QStringList KnownNames = {u"CONTENT-LENGTH"_s, u"CONTENT-TYPE"_s, u"DATE"_s, u"LAST-MODIFIED"_s,
                                u"SERVER"_s};

// Lines joined as the probe keeps them: each ended by NUL.
QString block(const QStringList& lines)
{
    // Builds the expected strHeaders text; for example, block({"A", "B"}) gives "A", NUL, "B",
    // NUL, four characters in all.
    QString text;
    for (const QString& line : lines)
        text += line + QChar(u'\0');
    return text;
}

// Builds the raw bytes a server sends: header lines joined by CRLF, one blank line, then the body.
// For example, {"HTTP/1.1 200 OK", "Content-Length: 1"} with body "x" gives "HTTP/1.1 200
// OK\r\nContent-Length: 1\r\n\r\nx".
QByteArray answer(const QByteArrayList& headerLines, const QByteArray& body = {})
{
    return headerLines.join("\r\n") + "\r\n\r\n" + body;
}

// Measures the longest pause between the ticks of a fast timer while it runs.
class TickWatch
{
public:
    // The clock starts before the 20 ms timer, so the first gap is measured from construction.
    // Each tick restarts the clock and keeps the largest gap. If the event loop is blocked, ticks
    // stop coming and the gap grows.
    TickWatch()
    {
        m_since.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.restart());
            ++ticks;
        });
        m_timer.start(20);
    }
    // Counting the time since the last tick means a block that is still going on when this is
    // asked also counts. At 20 ms a tick, a 1400 ms wait gives about 70 ticks, so the checks for
    // at least 40 ticks leave room for slow machines.
    qint64 longestGapMs() const { return std::max(m_longest, m_since.elapsed()); }
    int ticks = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

} // namespace

class TestHeaderProbe : public QObject
{
    Q_OBJECT
private slots:
    void mediaHostAndRedirectToIt();
    void rawAnswers_data();
    void rawAnswers();
    void requestIsAGetWithTheAgentName();
    void redirectLoopStopsAfterTenRedirects();
    void bodyIsNeverWaitedFor();
    void refusedPortCannotConnect();
    void silentServerEndsAtTheTimeLimitWithTheLoopRunning();
    void stopDuringTheWaitEndsItAtOnce();
    void stopBeforeExecuteSendsNothing();
    void newerProbeStartedDuringTheWaitReplacesIt();
    void probesAheadSendWhatASingleProbeSends();
    void probesAheadEachKeepTheTimeLimits();
    void probesAheadUnderAStopSendNothing();
};

void TestHeaderProbe::mediaHostAndRedirectToIt()
{
    // The companion service serves the demo library, and the expected length comes from the file
    // on disk, so TUNOKA_SOURCE_DIR must point at the source tree.
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const QString name = u"晨光练习曲 demo.mp3"_s;
    const QFileInfo file(qEnvironmentVariable("TUNOKA_SOURCE_DIR") + u"/data/demo-library/"_s + name);
    QVERIFY(file.exists());
    const QString media = service.rootUrl() + u"media/"_s + name;

    StopRequest stop;
    HeaderProbe probe(stop);
    QSignalSpy errors(&probe, &HeaderProbe::ErrMassage);
    probe.URL = media;
    probe.strAgent = media;
    // Execute returns only when the probe is done, so every result is read right after it;
    // bRequestOpen is -1 while a request is open and 0 once it is closed.
    probe.Execute();
    QCOMPARE(probe.bRequestOpen, qint16(-1));
    QVERIFY2(probe.strHeaders.startsWith(u"HTTP/1.1 200 OK"_s + QChar(u'\0')), qPrintable(probe.strHeaders));
    QVERIFY(probe.strHeaders.endsWith(QChar(u'\0')));
    const QString size = QString::number(file.size());
    // The asked name's case does not matter: all three spellings give the file's size.
    for (const QString& asked : {u"CONTENT-LENGTH"_s, u"content-length"_s, u"Content-Length"_s})
        QCOMPARE(probe.GetHeader(asked), size);
    // Several headers from one answer; the block stays as it was.
    const QString whole = probe.strHeaders;
    QCOMPARE(probe.GetHeader(u"CONTENT-TYPE"_s), u"audio/mpeg"_s);
    QVERIFY(probe.GetHeader(u"LAST-MODIFIED"_s).endsWith(u" GMT"_s));
    // The expected string is "0", the same answer the other tests get for a name the block lacks.
    QCOMPARE(probe.GetHeader(u"ETAG"_s), u"0"_s);
    // An empty name returns the whole block, and reading leaves strHeaders unchanged.
    QCOMPARE(probe.GetHeader(QString()), whole);
    QCOMPARE(probe.strHeaders, whole);
    QVERIFY(errors.isEmpty());

    // A redirect to the file gives the headers of the file's answer only.
    RawServer redirect(
        answer({"HTTP/1.1 302 Found", "Location: " + media.toUtf8(), "Content-Length: 5"}, "moved"));
    // The same probe is reused; the redirect server sees one request, and the kept block is the
    // final 200 answer with no Location line.
    probe.URL = redirect.url(u"/old.mp3"_s);
    probe.Execute();
    QCOMPARE(redirect.requests().size(), 1);
    QVERIFY2(probe.strHeaders.startsWith(u"HTTP/1.1 200 OK"_s), qPrintable(probe.strHeaders));
    QVERIFY(!probe.strHeaders.contains(u"Location"_s));
    QCOMPARE(probe.GetHeader(u"CONTENT-LENGTH"_s), size);

    // After iCancel the block is gone: an empty name now gives "0" instead of the whole text.
    probe.iCancel();
    QCOMPARE(probe.bRequestOpen, qint16(0));
    QCOMPARE(probe.GetHeader(QString()), u"0"_s);
}

void TestHeaderProbe::rawAnswers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A null expected block means strHeaders must come back empty.
    QTest::addColumn<QString>("headers"); // the whole block; "*" when not compared
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("type");

    // The expected length drops the first character after the colon, so with no blank, "3670016"
    // comes back as "670016".
    QTest::newRow("no blank after the colon")
        << answer({"HTTP/1.1 200 OK", "Content-Length:3670016", "Content-Type: audio/mpeg"})
        << block({u"HTTP/1.1 200 OK"_s, u"Content-Length:3670016"_s, u"Content-Type: audio/mpeg"_s})
        << u"670016"_s << u"audio/mpeg"_s;
    // Header names written in lower case in the answer are not found, so both lookups give "0",
    // though the body is sent.
    QTest::newRow("lower-case names")
        << answer({"HTTP/1.1 200 OK", "content-length: 5", "content-type: audio/mpeg"}, "hello") << u"*"_s
        << u"0"_s << u"0"_s;
    // A length of zero reads as "0", the same string a missing header gives; here Content-Type is
    // missing and also reads "0".
    QTest::newRow("length zero") << answer({"HTTP/1.0 200 OK", "Content-Length: 0", "Server: tiny"})
                                 << block({u"HTTP/1.0 200 OK"_s, u"Content-Length: 0"_s, u"Server: tiny"_s})
                                 << u"0"_s << u"0"_s;
    // With no Content-Length the length reads "0", while the type is still found; the chunked body
    // is not part of the block.
    QTest::newRow("chunked without length")
        << answer({"HTTP/1.1 200 OK", "Content-Type: audio/mpeg", "Transfer-Encoding: chunked"},
                  "5\r\nhello\r\n0\r\n\r\n")
        << u"*"_s << u"0"_s << u"audio/mpeg"_s;
    // The headers of a 404 answer are kept and read like any other answer's.
    QTest::newRow("not found page with a length")
        << answer({"HTTP/1.1 404 Not Found", "Content-Length: 9", "Content-Type: text/html"}, "not here.")
        << u"*"_s << u"9"_s << u"text/html"_s;

    // The block with its NULs and closing NUL just fits the 1024-byte buffer, or misses by one.
    const QByteArray status = "HTTP/1.1 200 OK";
    const QByteArray length = "Content-Length: 77";
    const int room = HeaderProbe::HeaderBufferSize - int(status.size() + length.size()) - 3 - 1;
    const QByteArray fits = "X-Pad: " + QByteArray(room - 7, 'a');
    QTest::newRow("block of 1024 bytes") << answer({status, length, fits}) << u"*"_s << u"77"_s << u"0"_s;
    // One more letter makes 1025: nothing is kept, and every lookup gives "0".
    QTest::newRow("block of 1025 bytes")
        << answer({status, length, fits + 'a'}) << QString() << u"0"_s << u"0"_s;
    // Forty filler lines of at least 42 bytes each add over 1680 bytes, far past the buffer.
    QByteArrayList many = {status, length};
    for (int i = 0; i < 40; ++i)
        many << "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(30, 'z');
    QTest::newRow("block far over 1024 bytes") << answer(many) << QString() << u"0"_s << u"0"_s;
}

void TestHeaderProbe::rawAnswers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, headers);
    QFETCH(QString, length);
    QFETCH(QString, type);

    // Each row gets its own server, which answers with that row's bytes.
    RawServer server(bytes);
    QVERIFY(server.isListening());
    StopRequest stop;
    HeaderProbe probe(stop);
    QSignalSpy errors(&probe, &HeaderProbe::ErrMassage);
    probe.URL = server.url(u"/song.mp3"_s);
    probe.strAgent = probe.URL;
    probe.Execute();

    // The request is open even when its block could not be received.
    QCOMPARE(probe.bRequestOpen, qint16(-1));
    QVERIFY(errors.isEmpty());
    // "*" skips the comparison; a null row compares equal to an empty strHeaders.
    if (headers != u"*")
        QCOMPARE(probe.strHeaders, headers);
    QCOMPARE(probe.GetHeader(u"CONTENT-LENGTH"_s), length);
    QCOMPARE(probe.GetHeader(u"CONTENT-TYPE"_s), type);
    // With no block kept, even the empty name gives "0", unlike the whole-block answer in
    // mediaHostAndRedirectToIt.
    if (probe.strHeaders.isEmpty()) {
        for (const QString& name : KnownNames + QStringList{QString()})
            QCOMPARE(probe.GetHeader(name), u"0"_s);
    }
}

void TestHeaderProbe::requestIsAGetWithTheAgentName()
{
    RawServer server(answer({"HTTP/1.1 200 OK", "Content-Length: 1"}, "x"));
    StopRequest stop;
    HeaderProbe probe(stop);
    // The path has non-ASCII characters and a space, plus a query. The expected request line has
    // them percent-encoded and the query as given.
    probe.URL = server.url(u"/林夏/a b.mp3?x=1"_s);
    probe.strAgent = u"http://m.test/林夏.mp3"_s;
    probe.Execute();
    QCOMPARE(server.requests().size(), 1);
    const QByteArray request = server.requests().first();
    QVERIFY2(request.startsWith("GET /%E6%9E%97%E5%A4%8F/a%20b.mp3?x=1 HTTP/1.1\r\n"), request.constData());
    // The agent name goes out in the ANSI code page.
    QVERIFY2(request.contains("\r\nUser-Agent: http://m.test/\xc1\xd6\xcf\xc4.mp3\r\n"), request.constData());
    // Lower-casing first means a proxy header in any spelling fails the check.
    QVERIFY(!request.toLower().contains("proxy"));
}

// The relative Location "next.mp3" is resolved against /dir/first.mp3 to /dir/next.mp3. The first
// request plus ten redirects makes eleven requests, after which the probe stops following.
void TestHeaderProbe::redirectLoopStopsAfterTenRedirects()
{
    // Every answer sends the client on to a relative address of the same server.
    RawServer loop(answer({"HTTP/1.1 302 Found", "Location: next.mp3", "Content-Length: 0"}));
    StopRequest stop;
    HeaderProbe probe(stop);
    probe.URL = loop.url(u"/dir/first.mp3"_s);
    probe.Execute();
    const QList<QByteArray> requests = loop.requests();
    QCOMPARE(requests.size(), 11);
    QVERIFY2(requests.at(1).startsWith("GET /dir/next.mp3 HTTP/1.1\r\n"), requests.at(1).constData());
    // The last answer's headers stand.
    QCOMPARE(probe.bRequestOpen, qint16(-1));
    QCOMPARE(probe.strHeaders,
             block({u"HTTP/1.1 302 Found"_s, u"Location: next.mp3"_s, u"Content-Length: 0"_s}));
}

void TestHeaderProbe::bodyIsNeverWaitedFor()
{
    // Headers promise a large body that never comes: the probe returns with them at once and
    // closes the connection.
    RawServer server(answer({"HTTP/1.1 200 OK", "Content-Length: 3670016", "Content-Type: audio/mpeg"}),
                     RawServer::Mode::AnswerHold);
    StopRequest stop;
    HeaderProbe probe(stop);
    probe.setTimeLimits(10000, 20000);
    probe.URL = server.url(u"/big.mp3"_s);
    QElapsedTimer clock;
    clock.start();
    probe.Execute();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(probe.GetHeader(u"CONTENT-LENGTH"_s), u"3670016"_s);
    QTRY_COMPARE_WITH_TIMEOUT(server.closedByPeer(), 1, 5000);
}

void TestHeaderProbe::refusedPortCannotConnect()
{
    // A refused connection gives exactly one ErrMassage with the fixed message text, leaves no
    // request open and keeps no block.
    RefusedPort refused;
    StopRequest stop;
    HeaderProbe probe(stop);
    QSignalSpy errors(&probe, &HeaderProbe::ErrMassage);
    probe.URL = refused.url(u"/gone.mp3"_s);
    probe.Execute();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), u"无法连接服务器"_s);
    QCOMPARE(probe.bRequestOpen, qint16(0));
    for (const QString& name : KnownNames + QStringList{QString()})
        QCOMPARE(probe.GetHeader(name), u"0"_s);
}

void TestHeaderProbe::silentServerEndsAtTheTimeLimitWithTheLoopRunning()
{
    RawServer silent(QByteArray(), RawServer::Mode::Silent);
    StopRequest stop;
    HeaderProbe probe(stop);
    // The 1400 ms lower bound rules out ending at the first limit of 1000 ms, so the silent wait
    // lasts until the 1500 ms limit. A longest gap of at most 500 ms shows the event loop ran
    // during Execute. A timeout reports the same message as a refused port.
    probe.setTimeLimits(1000, 1500);
    QSignalSpy errors(&probe, &HeaderProbe::ErrMassage);
    probe.URL = silent.url(u"/never.mp3"_s);

    TickWatch watch;
    QElapsedTimer clock;
    clock.start();
    probe.Execute();
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= 1400 && took < 4000, qPrintable(QString::number(took)));
    QVERIFY2(watch.longestGapMs() <= 500, qPrintable(QString::number(watch.longestGapMs())));
    QVERIFY(watch.ticks >= 40);
    QCOMPARE(silent.requests().size(), 1);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), u"无法连接服务器"_s);
    QCOMPARE(probe.GetHeader(u"CONTENT-LENGTH"_s), u"0"_s);
}

void TestHeaderProbe::stopDuringTheWaitEndsItAtOnce()
{
    RawServer silent(QByteArray(), RawServer::Mode::Silent);
    StopRequest stop;
    HeaderProbe probe(stop);
    QSignalSpy errors(&probe, &HeaderProbe::ErrMassage);
    probe.URL = silent.url(u"/never.mp3"_s);

    // A stop request, and separately an iCancel, from handlers that run during the wait.
    for (const bool byStop : {true, false}) {
        stop.clear();
        TickWatch watch;
        // This single shot can only fire inside Execute because the probe's wait keeps the loop
        // running.
        QTimer::singleShot(300, [&] {
            if (byStop)
                stop.request();
            else
                probe.iCancel();
        });
        QElapsedTimer clock;
        clock.start();
        probe.Execute();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(watch.longestGapMs() <= 500);
        QCOMPARE(probe.bRequestOpen, qint16(0));
        QCOMPARE(probe.GetHeader(u"CONTENT-LENGTH"_s), u"0"_s);
    }
    // Neither a stop nor an iCancel emits an error, unlike a timeout; the two closings counted
    // below are one per round.
    QVERIFY(errors.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(silent.closedByPeer(), 2, 5000);
}

void TestHeaderProbe::stopBeforeExecuteSendsNothing()
{
    RawServer server(answer({"HTTP/1.1 200 OK", "Content-Length: 10"}));
    StopRequest stop;
    // The stop is requested before the probe exists, so Execute sends nothing; qWait gives any
    // stray request time to reach the server before the check.
    stop.request();
    HeaderProbe probe(stop);
    probe.URL = server.url(u"/a.mp3"_s);
    probe.Execute();
    QCOMPARE(probe.bRequestOpen, qint16(0));
    for (const QString& name : KnownNames)
        QCOMPARE(probe.GetHeader(name), u"0"_s);
    QTest::qWait(200);
    QVERIFY(server.requests().isEmpty());
}

void TestHeaderProbe::newerProbeStartedDuringTheWaitReplacesIt()
{
    RawServer silent(QByteArray(), RawServer::Mode::Silent);
    RawServer live(answer({"HTTP/1.1 200 OK", "Content-Length: 42"}));
    StopRequest stop;
    HeaderProbe probe(stop);
    probe.URL = silent.url(u"/never.mp3"_s);
    // Execute runs again from inside the outer Execute's wait. The inner call closes the waiting
    // request, and the outer call returns with the inner call's results.
    QTimer::singleShot(200, [&] {
        probe.URL = live.url(u"/live.mp3"_s);
        probe.Execute();
    });
    QElapsedTimer clock;
    clock.start();
    probe.Execute();
    QVERIFY(clock.elapsed() < 3000);
    // The waiting probe's request was closed; the newer one's answer stands.
    QCOMPARE(probe.bRequestOpen, qint16(-1));
    QCOMPARE(probe.GetHeader(u"CONTENT-LENGTH"_s), u"42"_s);
    QTRY_COMPARE_WITH_TIMEOUT(silent.closedByPeer(), 1, 5000);
}

namespace {

// Answers /first.mp3 with a redirect to /final.mp3, which answers with a length; anything else
// with 404 and a length.
QByteArray redirectingAnswer(const QByteArray& request)
{
    // The match includes the space after the path, so a path like /first.mp3?x falls through to
    // the 404 answer.
    if (request.startsWith("GET /first.mp3 "))
        return answer({"HTTP/1.1 302 Found", "Location: /final.mp3", "Content-Length: 0"});
    if (request.startsWith("GET /final.mp3 "))
        return answer({"HTTP/1.1 200 OK", "Content-Length: 3670016", "Content-Type: audio/mpeg"});
    return answer({"HTTP/1.1 404 Not Found", "Content-Length: 9"}, "not found");
}

} // namespace

void TestHeaderProbe::probesAheadSendWhatASingleProbeSends()
{
    // The callback runs once for each connection; an empty read sends no answer.
    ScriptedServer server([](ScriptedServer::Connection& connection, int) {
        const QByteArray request = connection.readRequest();
        if (!request.isEmpty())
            connection.send(redirectingAnswer(request));
    });
    // Alone, the first link takes two requests (the redirect and /final.mp3) and the second takes
    // one 404, three in all.
    const QStringList links = {server.url(u"/first.mp3"_s), server.url(u"/林夏/a b.mp3?x=1"_s)};
    StopRequest stop;

    HeaderProbe probe(stop);
    QStringList alone;
    for (const QString& link : links) {
        probe.URL = link;
        probe.strAgent = link;
        probe.Execute();
        alone << probe.strHeaders;
    }
    const QList<QByteArray> requestsAlone = server.requests();
    QCOMPARE(requestsAlone.size(), 3);

    // expect starts probes ahead of time. isNext checks the link at the head of the queue, and
    // take hands back that probe's block. Once every link is taken, isNext is false.
    ProbeBatch batch(stop);
    batch.expect(links);
    QStringList ahead;
    for (const QString& link : links) {
        QVERIFY(batch.isNext(link));
        ahead << batch.take();
    }
    QVERIFY(!batch.isNext(links.first()));
    QCOMPARE(ahead, alone);
    QCOMPARE(ahead.first(),
             block({u"HTTP/1.1 200 OK"_s, u"Content-Length: 3670016"_s, u"Content-Type: audio/mpeg"_s}));
    // The same requests, byte for byte; side by side they may come in another order.
    QList<QByteArray> requestsAhead = server.requests().mid(requestsAlone.size());
    QList<QByteArray> sortedAlone = requestsAlone;
    // Probes running side by side can reach the server in any order, so both lists are sorted
    // before they are compared.
    std::sort(requestsAhead.begin(), requestsAhead.end());
    std::sort(sortedAlone.begin(), sortedAlone.end());
    QCOMPARE(requestsAhead, sortedAlone);
}

void TestHeaderProbe::probesAheadEachKeepTheTimeLimits()
{
    RawServer silent(QByteArray(), RawServer::Mode::Silent);
    RefusedPort refused;
    StopRequest stop;
    ProbeBatch batch(stop);
    batch.setTimeLimits(1000, 1500);
    const QStringList links = {silent.url(u"/one.mp3"_s), refused.url(u"/two.mp3"_s),
                               silent.url(u"/three.mp3"_s), silent.url(u"/four.mp3"_s)};
    // Timeline for three probes at once: the refused probe ends at once, and the two silent probes
    // end near 1500 ms. The fourth starts only when the first is taken, at about 1500 ms, and ends
    // near 3000 ms; hence the bounds of 1400 and 2900. Three silent links mean three requests.
    batch.setAtOnce(3);
    TickWatch watch;
    QElapsedTimer clock;
    clock.start();
    batch.expect(links);
    QVERIFY(batch.running() <= 3);
    // The first three wait side by side, so the third's limit has run out with the first's.
    for (int n = 0; n < 3; ++n)
        QCOMPARE(batch.take(), QString());
    const qint64 firstThree = clock.elapsed();
    QVERIFY2(firstThree >= 1400 && firstThree < 3500, qPrintable(QString::number(firstThree)));
    // The fourth started only when the first was taken.
    QCOMPARE(batch.take(), QString());
    const qint64 all = clock.elapsed();
    QVERIFY2(all >= 2900 && all < 5500, qPrintable(QString::number(all)));
    QVERIFY2(watch.longestGapMs() <= 500, qPrintable(QString::number(watch.longestGapMs())));
    QCOMPARE(silent.requests().size(), 3);
}

void TestHeaderProbe::probesAheadUnderAStopSendNothing()
{
    RawServer server(answer({"HTTP/1.1 200 OK", "Content-Length: 10"}));
    StopRequest stop;
    // Under a stop, no probe runs: the first take gives an empty block, and no link is left after
    // it.
    stop.request();
    ProbeBatch batch(stop);
    const QStringList links = {server.url(u"/a.mp3"_s), server.url(u"/b.mp3"_s)};
    batch.expect(links);
    QCOMPARE(batch.running(), 0);
    QVERIFY(batch.isNext(links.first()));
    QCOMPARE(batch.take(), QString());
    QVERIFY(!batch.isNext(links.last())); // the stop ended them all
    QTest::qWait(200);
    QVERIFY(server.requests().isEmpty());
}

QTEST_MAIN(TestHeaderProbe)
#include "tst_headerprobe.moc"
