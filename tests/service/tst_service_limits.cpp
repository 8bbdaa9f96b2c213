// The service tried as an attacker and as an operator would: raw sockets that trickle, idle,
// overflow and smuggle, against the real executable.
#include "support/httpget.h"
#include "support/testservice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using tnk::test::HttpAnswer;
using tnk::test::rawHttpGet;
using tnk::test::rawHttpRequest;
using tnk::test::TestService;

namespace {

// A plain blocking socket to 127.0.0.1:port; -1 when the connection fails.
int connectTo(quint16 port)
{
    // Opened with SOCK_CLOEXEC, so the services that later tests launch through QProcess inherit
    // none of the test's client sockets. Creation and connect are blocking, and only the connect
    // result is checked.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the descriptor is closed here, so callers handle only -1 and never leak a
    // half-made socket.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends as much of `data` as the peer takes; false once the peer refuses more.
bool sendAll(int fd, const QByteArray& data)
{
    // Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a peer that has gone
    // into an EPIPE error instead of a SIGPIPE that would end the test process. EINTR is retried.
    // A false result is what oversizedRequestsUseBoundedMemory reads as the service having stopped
    // taking data.
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n =
            ::send(fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// What one read session gathered, and whether the service ended it itself rather than the timeout
// running out.
struct Received
{
    QByteArray bytes;
    bool closed = false; // the peer ended the connection (not our time limit)
};

// Reads until the peer closes or `timeoutMs` passes.
Received receiveAll(int fd, int timeoutMs)
{
    Received received;
    // The deadline is fixed once, so a peer that drips bytes cannot stretch the total wait past
    // timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // The left <= 0 check keeps a negative timeout away from poll, where it would mean waiting
        // forever. A poll timeout or error returns what was gathered, with closed still false.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return received;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // recv returns 0 on an orderly shutdown and -1 on a reset. Both count as the peer closing.
        if (n <= 0) {
            received.closed = true;
            return received;
        }
        received.bytes.append(buffer, n);
    }
}

// One connection, one send, one read, then close. A failed connect gives an empty, not-closed
// result, so status checks on it fail. The send result is ignored because a refusing service may
// close before the whole request is written, and its answer is still what gets checked.
Received exchange(quint16 port, const QByteArray& request, int timeoutMs = 10000)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    sendAll(fd, request);
    Received received = receiveAll(fd, timeoutMs);
    ::close(fd);
    return received;
}

// Counts every "HTTP/1.1 " in the bytes, body included. The refusal tests use it to show that
// exactly one response came back.
int countStatusLines(const QByteArray& answer)
{
    return static_cast<int>(answer.count("HTTP/1.1 "));
}

// Peak resident memory of a process in KiB, from /proc.
qint64 peakMemoryKiB(qint64 pid)
{
    // VmHWM is the kernel's resident-memory high-water mark. It never goes down, so comparing two
    // readings catches a brief spike even if the memory was freed again. Returns -1 when the file
    // or the line is missing.
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(uR"(VmHWM:\s+(\d+) kB)"_s);
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    // Only the soft limit is raised, up to the hard one. A failure is ignored and the tests run
    // with the old limit.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A ready Host line, so requests built from it pass the service's Host checks.
const QByteArray Host = "Host: 127.0.0.1\r\n";
// A second request that must never run when it follows a refused one: it would store an exit notice.
const QByteArray Smuggled = "GET /tnka/checkreg.asp?act=9&cid=smuggled HTTP/1.1\r\n" + Host + "\r\n";

} // namespace

// QtTest runs the private slots in declaration order. Tests that need no special options share
// m_service. Those that pass options such as --max-connections start a TestService of their own,
// so their settings and database touch nothing else.
class TestServiceLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void slowAndIdleClientsDoNotHoldOthers();
    void deadlines();
    void refusedRequests_data();
    void refusedRequests();
    void oversizedRequestsUseBoundedMemory_data();
    void oversizedRequestsUseBoundedMemory();
    void connectionLimit();
    void longAlbumFormIsRead();

    void hostCheck_data();
    void hostCheck();

    void ranges_data();
    void ranges();
    void fifoIsNotOpened();

    void secondInstanceOnThePort();
    void handedOverSocket();
    void accessLog();

private:
    TestService m_service;
};

void TestServiceLimits::initTestCase()
{
    // Done before start because child processes inherit resource limits, so the service also gets
    // room for the 730 sockets opened in slowAndIdleClientsDoNotHoldOthers.
    raiseDescriptorLimit();
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

// 600 connections stay silent and 130 never finish their request. Five fresh requests must still
// each get a 200 within 2000 ms.
void TestServiceLimits::slowAndIdleClientsDoNotHoldOthers()
{
    std::vector<int> idle;
    for (int i = 0; i < 600; ++i) {
        const int fd = connectTo(m_service.port());
        QVERIFY(fd >= 0);
        idle.push_back(fd);
    }
    std::vector<int> trickling;
    for (int i = 0; i < 130; ++i) {
        const int fd = connectTo(m_service.port());
        QVERIFY(fd >= 0);
        trickling.push_back(fd);
    }
    // One byte each, every 300 ms, for as long as the other client is served.
    std::atomic<bool> done{false};
    // The request is 253 bytes with no blank line at its end, so it never completes. At 300 ms per
    // byte, sending all of it would take about 76 s. Send errors are ignored because the service
    // may drop these connections.
    std::thread trickle([&] {
        const QByteArray request =
            "GET /tnka/adv.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(200, 'a');
        for (qsizetype at = 0; at < request.size() && !done; ++at) {
            for (const int fd : trickling)
                ::send(fd, request.constData() + at, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // Everyone else is answered at once, again and again.
    for (int i = 0; i < 5; ++i) {
        const HttpAnswer answer = rawHttpGet(m_service.port(), "/m?word=lin", 2000);
        QCOMPARE(answer.status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Set before join, so the thread stops after at most one more 300 ms sleep instead of running
    // out its 76 s.
    done = true;
    trickle.join();
    for (const int fd : idle)
        ::close(fd);
    for (const int fd : trickling)
        ::close(fd);
}

// Runs a private service whose whole-request deadline is 1 s and whose idle limit is 0.5 s.
void TestServiceLimits::deadlines()
{
    TestService service;
    QVERIFY2(service.start({u"--request-timeout"_s, u"1"_s, u"--idle-timeout"_s, u"0.5"_s}),
             qPrintable(service.errorString()));

    // A request that trickles in is cut at its deadline however steadily its bytes come.
    const int slow = connectTo(service.port());
    QVERIFY(slow >= 0);
    const auto started = std::chrono::steady_clock::now();
    Received answer;
    const QByteArray request =
        "GET /tnka/adv.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(100, 'a');
    // Sends one byte, then waits 100 ms for any reply. The 153-byte request would take about 15 s
    // to finish this way, so stopping early within the 8 s bound can only come from the 1 s
    // request deadline.
    for (qsizetype at = 0; at < request.size(); ++at) {
        if (::send(slow, request.constData() + at, 1, MSG_NOSIGNAL) != 1)
            break;
        answer = receiveAll(slow, 100);
        if (!answer.bytes.isEmpty() || answer.closed)
            break;
    }
    // The answer may have arrived before the close, so the rest is gathered for up to 3 s more.
    if (!answer.closed)
        answer.bytes += receiveAll(slow, 3000).bytes;
    ::close(slow);
    QVERIFY2(answer.bytes.startsWith("HTTP/1.1 408 "), answer.bytes.constData());
    // Every byte came within 100 ms of the one before: only a deadline for the whole request ends it.
    QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::seconds(8));

    // A kept-alive connection with nothing to ask is closed.
    const int idle = connectTo(service.port());
    // A complete request without Connection: close leaves the connection open after the 200. The
    // 5000 ms read window is ten times the idle limit, so closed can only be true because the
    // service hung up.
    QVERIFY(sendAll(idle, "GET /tnka/adv.asp HTTP/1.1\r\n" + Host + "\r\n"));
    const Received kept = receiveAll(idle, 5000);
    ::close(idle);
    QVERIFY(kept.bytes.startsWith("HTTP/1.1 200 "));
    QVERIFY(kept.closed);
}

// Each row sends a request past one limit and gives the status the refusal must carry. The
// declared-body row sends only 2 bytes, so the refusal has to come from the Content-Length value
// alone. The chunk size "200000" is hex, that is 2,097,152 bytes, matching the filler sent after
// it.
void TestServiceLimits::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray get = "GET /tnka/adv.asp HTTP/1.1\r\n" + Host;
    QTest::newRow("request line too long")
        << QByteArray("GET /tnka/adv.asp?x=" + QByteArray(20000, 'a') + " HTTP/1.1\r\n" + Host + "\r\n")
        << 414;
    QTest::newRow("header too long") << QByteArray(get + "X-Big: " + QByteArray(20000, 'b') + "\r\n\r\n")
                                     << 431;
    QByteArray many = get;
    for (int i = 0; i < 150; ++i)
        many += "X-" + QByteArray::number(i) + ": a\r\n";
    QTest::newRow("too many headers") << QByteArray(many + "\r\n") << 431;
    QTest::newRow("declared body too long") << QByteArray("POST /tnka/tnkatoplocalphoto.asp HTTP/1.1\r\n" +
                                                          Host + "Content-Length: 2000000\r\n\r\nab")
                                            << 413;
    QTest::newRow("chunked body too long")
        << QByteArray("POST /tnka/tnkatoplocalphoto.asp HTTP/1.1\r\n" + Host +
                      "Transfer-Encoding: chunked\r\n\r\n200000\r\n" + QByteArray(0x200000, 'c') +
                      "\r\n0\r\n\r\n")
        << 413;
    QTest::newRow("unknown version") << QByteArray("GET /tnka/adv.asp HTTP/9.9\r\n" + Host + "\r\n") << 505;
    QTest::newRow("no request line") << QByteArray("\x01\x02 nonsense\r\n\r\n") << 400;
    QTest::newRow("HTTP/1.1 without Host") << QByteArray("GET /tnka/adv.asp HTTP/1.1\r\n\r\n") << 400;
}

void TestServiceLimits::refusedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    // Smuggled follows each refused request on the same connection. It has to come back with
    // Connection: close, the service has to close the socket, and only one status line may appear.
    const Received answer = exchange(m_service.port(), request + Smuggled);
    QVERIFY2(answer.bytes.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status) + ' ')),
             answer.bytes.left(200).constData());
    QVERIFY(answer.bytes.contains("Connection: close"));
    QVERIFY(answer.closed);
    // What followed the refused request was never read as one.
    QCOMPARE(countStatusLines(answer.bytes), 1);
    // No notice row with cid 'smuggled' means the bytes after the refusal were discarded, not
    // parsed.
    QCOMPARE(
        m_service.query(u"SELECT COUNT(*) FROM notices WHERE cid = 'smuggled'"_s).value(0).value(0).toInt(),
        0);
    // Checks that the shared service still serves after each refusal.
    QCOMPARE(rawHttpGet(m_service.port(), "/tnka/adv.asp").status, 200);
}

void TestServiceLimits::oversizedRequestsUseBoundedMemory_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("filler");
    QTest::addColumn<int>("status");

    // Each filler is 1 MiB and is sent up to 200 times. The request line has no version and no
    // line end, so it can only grow.
    QTest::newRow("endless request line") << QByteArray("GET /m?word=") << QByteArray(1 << 20, 'a') << 414;
    QTest::newRow("one endless header")
        << QByteArray("GET /m HTTP/1.1\r\n" + Host + "X-Big: ") << QByteArray(1 << 20, 'b') << 431;
    QByteArray small;
    // Twelve-byte lines repeated until the total reaches 1 MiB: 87,382 lines, 1,048,584 bytes.
    while (small.size() < (1 << 20))
        small += "X-Small: c\r\n";
    QTest::newRow("endless small headers") << QByteArray("GET /m HTTP/1.1\r\n" + Host) << small << 431;
}

void TestServiceLimits::oversizedRequestsUseBoundedMemory()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, filler);
    QFETCH(int, status);

    // The peak is read before sending, so only growth caused by this request is measured.
    const qint64 before = peakMemoryKiB(m_service.processId());
    QVERIFY(before > 0);
    // Up to 200 MiB, for as long as the service takes it.
    const int fd = connectTo(m_service.port());
    QVERIFY(fd >= 0);
    // Stops on the first refused send. The data is offered "for as long as the service takes it",
    // so accepted must end up false: the service stops reading before all 200 MiB are sent.
    bool accepted = sendAll(fd, head);
    for (int i = 0; accepted && i < 200; ++i)
        accepted = sendAll(fd, filler);
    const Received answer = receiveAll(fd, 5000);
    ::close(fd);
    QVERIFY(!accepted);
    QVERIFY2(answer.bytes.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status) + ' ')),
             answer.bytes.left(200).constData());
    const qint64 after = peakMemoryKiB(m_service.processId());
    // Offered up to 200 MiB, but the service's peak may rise by less than 16 MiB (16 × 1024 KiB).
    QVERIFY2(after - before < 16 * 1024, qPrintable(u"peak memory grew by %1 KiB"_s.arg(after - before)));
}

void TestServiceLimits::connectionLimit()
{
    TestService service;
    QVERIFY2(service.start({u"--max-connections"_s, u"20"_s}), qPrintable(service.errorString()));
    std::vector<int> held;
    // Fills all 20 allowed connections with sockets that send nothing. Their descriptors are not
    // checked.
    for (int i = 0; i < 20; ++i)
        held.push_back(connectTo(service.port()));
    // One past the limit is closed at once, unanswered.
    const Received refused = exchange(service.port(), "GET /tnka/adv.asp HTTP/1.1\r\n" + Host + "\r\n", 3000);
    QVERIFY(refused.closed);
    QVERIFY(refused.bytes.isEmpty());
    // Those already open are served.
    QVERIFY(sendAll(held.front(), "GET /tnka/adv.asp HTTP/1.1\r\n" + Host + "Connection: close\r\n\r\n"));
    QVERIFY(receiveAll(held.front(), 3000).bytes.startsWith("HTTP/1.1 200 "));
    for (const int fd : held)
        ::close(fd);
    // Closed connections make room again.
    QTRY_COMPARE_WITH_TIMEOUT(rawHttpGet(service.port(), "/tnka/adv.asp", 1000).status, 200, 5000);
}

void TestServiceLimits::longAlbumFormIsRead()
{
    // 501 picture paths, URL-encoded: larger than many servers' default form limit.
    QString list;
    // toPercentEncoding encodes the slashes, the bar and each CJK character's three UTF-8 bytes.
    // Each path becomes 78 to 80 bytes, and the whole form is about 40,000 bytes.
    for (int i = 0; i < 501; ++i)
        list += u"/home/用户/图片/照片%1.jpg|"_s.arg(i);
    const QByteArray form = "Fn=" + QUrl::toPercentEncoding(list) + "&Submit=x";
    QVERIFY(form.size() > 30000);
    // Content-Length is taken from the form itself, so the service must read the full body before
    // it answers.
    const Received answer = exchange(
        m_service.port(), "POST /tnka/tnkatoplocalphoto.asp HTTP/1.1\r\n" + Host +
                              "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
                              "Content-Length: " +
                              QByteArray::number(form.size()) + "\r\n\r\n" + form);
    QVERIFY2(answer.bytes.startsWith("HTTP/1.1 200 "), answer.bytes.left(200).constData());
    const QString page = QString::fromUtf8(answer.bytes);
    // The first and last paths and the count of 501 must appear in the page, and the other marker
    // text must not.
    QVERIFY(page.contains(u"照片0.jpg"_s));
    QVERIFY(page.contains(u"照片500.jpg"_s));
    QVERIFY(page.contains(u"收到 501 张图片"_s));
    QVERIFY(!page.contains(u"没有列出"_s));
}

void TestServiceLimits::hostCheck_data()
{
    // The service allows music.example next to the loopback names. Names that only begin with a
    // loopback name, and an empty Host, must get 421.
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("status");

    QTest::newRow("address") << QByteArray("127.0.0.1") << 200;
    QTest::newRow("address and port") << QByteArray("127.0.0.1:18067") << 200;
    QTest::newRow("localhost in capitals") << QByteArray("LocalHost:1") << 200;
    QTest::newRow("IPv6 loopback") << QByteArray("[::1]:8080") << 200;
    QTest::newRow("allowed name") << QByteArray("music.example:80") << 200;
    QTest::newRow("other name") << QByteArray("attacker.example") << 421;
    QTest::newRow("loopback as a prefix") << QByteArray("127.0.0.1.attacker.example") << 421;
    QTest::newRow("localhost as a prefix") << QByteArray("localhost.attacker.example") << 421;
    QTest::newRow("empty") << QByteArray("") << 421;
}

void TestServiceLimits::hostCheck()
{
    QFETCH(QByteArray, host);
    QFETCH(int, status);

    // A service of its own for each row, so the plays table starts empty and the count below
    // reflects this request alone.
    TestService service;
    QVERIFY2(service.start({u"--allow-host"_s, u"music.example"_s}), qPrintable(service.errorString()));
    const QByteArray play =
        "GET /tnka/play.asp?cid=7&url=http://127.0.0.1/a.mp3&Sn=a HTTP/1.1\r\nHost: " + host +
        "\r\nConnection: close\r\n\r\n";
    const Received answer = exchange(service.port(), play);
    QVERIFY2(answer.bytes.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status) + ' ')),
             answer.bytes.left(200).constData());
    // A refused request leaves nothing behind.
    QCOMPARE(service.query(u"SELECT COUNT(*) FROM plays"_s).value(0).value(0).toInt(), status == 200 ? 1 : 0);
}

void TestServiceLimits::ranges_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange"); // "*" for the file's size

    QTest::newRow("first byte") << QByteArray("bytes=0-0") << 206 << QByteArray("bytes 0-0/*");
    QTest::newRow("open end") << QByteArray("bytes=10-") << 206 << QByteArray("bytes 10-last/*");
    QTest::newRow("last bytes") << QByteArray("bytes=-1") << 206 << QByteArray("bytes last-last/*");
    QTest::newRow("end past the file")
        << QByteArray("bytes=0-99999999999") << 206 << QByteArray("bytes 0-last/*");
    QTest::newRow("start past the file")
        << QByteArray("bytes=99999999999-") << 416 << QByteArray("bytes */*");
    // These forms are not served as a range: the whole file comes back with 200.
    QTest::newRow("other unit") << QByteArray("items=0-5") << 200 << QByteArray();
    QTest::newRow("reversed") << QByteArray("bytes=9-0") << 200 << QByteArray();
    QTest::newRow("empty set") << QByteArray("bytes=") << 200 << QByteArray();
    QTest::newRow("several ranges") << QByteArray("bytes=0-1,4-5") << 200 << QByteArray();
    QTest::newRow("not a number") << QByteArray("bytes=a-b") << 200 << QByteArray();
    // A suffix of zero bytes asks for nothing, so it gets 416 like a start past the end.
    QTest::newRow("sign") << QByteArray("bytes=-0") << 416 << QByteArray("bytes */*");
}

void TestServiceLimits::ranges()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);

    // The file size is read from disk, so the expected headers follow whatever demo file is in
    // TUNOKA_SOURCE_DIR.
    const QString root = QString::fromLocal8Bit(qgetenv("TUNOKA_SOURCE_DIR")) + u"/data/demo-library/"_s;
    const QString name = u"晨光练习曲 demo.mp3"_s;
    const QByteArray size = QByteArray::number(QFileInfo(root + name).size());
    const QByteArray last = QByteArray::number(QFileInfo(root + name).size() - 1);
    // The slash is kept as is, and the space and CJK characters are percent-encoded.
    const QByteArray target = "/media/" + QUrl::toPercentEncoding(name, "/");

    const HttpAnswer answer = rawHttpRequest(m_service.port(), "GET", target, {"Range: " + range});
    QCOMPARE(answer.status, status);
    QByteArray expected = contentRange;
    expected.replace("last", last).replace("/*", QByteArray("/" + size));
    QCOMPARE(answer.header("Content-Range"), expected);
    // A 200 answer must carry the whole file, which shows the Range header was ignored and not
    // only partly applied.
    if (status == 200)
        QCOMPARE(QByteArray::number(answer.body.size()), size);

    // Range means nothing to a page.
    QCOMPARE(rawHttpRequest(m_service.port(), "GET", "/tnka/adv.asp", {"Range: " + range}).status, 200);
}

void TestServiceLimits::fifoIsNotOpened()
{
    // A library whose song is replaced by a FIFO after the scan: opening it would wait for a writer.
    QTemporaryDir library;
    // The service starts while song.mp3 is still a regular copy, so the library knows the file. It
    // is then swapped for a FIFO with mode 0600.
    const QString song = library.filePath(u"song.mp3"_s);
    QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("TUNOKA_SOURCE_DIR")) +
                            u"/data/demo-library/晨光练习曲 demo.mp3"_s,
                        song));
    TestService service;
    QVERIFY2(service.start({u"--library"_s, library.path()}), qPrintable(service.errorString()));
    QVERIFY(QFile::remove(song));
    QCOMPARE(::mkfifo(QFile::encodeName(song).constData(), 0600), 0);

    std::vector<std::thread> clients;
    std::atomic<int> notFound{0};
    // Twenty concurrent requests, each limited to 5000 ms. notFound is atomic because the client
    // threads increment it at the same time.
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back([&, port = service.port()] {
            if (rawHttpGet(port, "/media/song.mp3", 5000).status == 404)
                ++notFound;
        });
    }
    for (std::thread& client : clients)
        client.join();
    // All twenty must get 404 within their limits, and the service must still serve pages
    // afterwards.
    QCOMPARE(notFound.load(), 20);
    QCOMPARE(rawHttpGet(service.port(), "/tnka/adv.asp").status, 200);
    // Stopping must finish with the process gone.
    service.stop();
    QVERIFY(!service.isRunning());
}

void TestServiceLimits::secondInstanceOnThePort()
{
    QTemporaryDir dir;
    QProcess second;
    // A second process with its own database in a temporary directory, bound for the port
    // m_service already holds.
    second.start(qEnvironmentVariable("TUNOKA_SERVICE_EXE"),
                 {u"--port"_s, QString::number(m_service.port()), u"--db"_s, dir.filePath(u"s.db"_s)});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    // It has to exit normally with code 1 within 10 s and say "in use" on stderr.
    QCOMPARE(second.exitCode(), 1);
    const QByteArray message = second.readAllStandardError();
    QVERIFY2(message.contains("in use"), message.constData());
    // The first one still has the port to itself.
    QCOMPARE(rawHttpGet(m_service.port(), "/tnka/adv.asp").status, 200);
}

void TestServiceLimits::handedOverSocket()
{
    // A socket that listens before the service starts, as systemd's socket activation hands it over:
    // descriptor 3, with LISTEN_FDS and LISTEN_PID (the service's own process id) set.
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listening, 16), 0);
    QCOMPARE(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);

    QTemporaryDir dir;
    QProcess service;
    // Runs in the child between fork and exec. dup2 puts the socket at descriptor 3 without the
    // close-on-exec flag, so it survives the exec.
    service.setChildProcessModifier([listening] { ::dup2(listening, 3); });
    // The shell's process id is the service's: exec keeps it.
    service.start(u"/bin/sh"_s, {u"-c"_s, uR"(LISTEN_PID=$$ LISTEN_FDS=1 exec "$0" "$@")"_s,
                                 qEnvironmentVariable("TUNOKA_SERVICE_EXE"), u"--port"_s, u"1"_s, u"--db"_s,
                                 dir.filePath(u"s.db"_s)});
    QVERIFY(service.waitForStarted(10000));
    ::close(listening);
    QByteArray output;
    // Waits up to 10 s per read for the first full output line, which must mention "listening".
    while (!output.contains('\n') && service.waitForReadyRead(10000))
        output += service.readAllStandardOutput();
    QVERIFY2(output.contains("listening"), service.readAllStandardError().constData());
    QCOMPARE(rawHttpGet(port, "/tnka/adv.asp").status, 200);
    // terminate sends SIGTERM, and the service must then exit with code 0.
    service.terminate();
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitCode(), 0);
}

void TestServiceLimits::accessLog()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(u"access.log"_s);
    TestService service;
    QVERIFY2(service.start({u"--access-log"_s, logPath}), qPrintable(service.errorString()));
    QCOMPARE(rawHttpGet(service.port(), "/tnka/adv.asp?x=\"quoted\"").status, 200);
    QCOMPARE(rawHttpGet(service.port(), "/nowhere").status, 404);
    // The log is read only after the service has stopped.
    service.stop();

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Two requests give two newline-ended lines, and split adds an empty piece after the last
    // newline.
    QCOMPARE(lines.size(), 3); // two lines and the end
    const QRegularExpression common(
        uR"re(^127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d \+0000\] "(.*)" (\d{3}) (\d+|-)$)re"_s);
    const auto first = common.match(QString::fromLatin1(lines[0]));
    QVERIFY2(first.hasMatch(), lines[0].constData());
    // The quotes inside the request line are written as \x22, so they cannot end the quoted field
    // early.
    QCOMPARE(first.captured(1), uR"(GET /tnka/adv.asp?x=\x22quoted\x22 HTTP/1.1)"_s);
    QCOMPARE(first.captured(2), u"200"_s);
    const auto second = common.match(QString::fromLatin1(lines[1]));
    QVERIFY2(second.hasMatch(), lines[1].constData());
    QCOMPARE(second.captured(2), u"404"_s);
}

// Runs the tests with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServiceLimits)
#include "tst_service_limits.moc"
