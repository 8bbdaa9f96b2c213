// Answers whose body is made while it is sent: chunks and their end, HTTP/1.0 clients, HEAD, and the
// stall limit and the client's leaving, each of which must let go of the producer.
#include "service/http/server.h"

#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace tnk::service;

namespace {

// What a test sees of a stream: how often it was read, and whether the server let go of it.
struct Watch
{
    // Incremented on every read call, which may come from a server thread while the test thread
    // reads the count, hence an atomic.
    std::atomic<int> reads{0};
    // Set only in the stream's destructor, so it becomes true only once the server has dropped
    // every reference to the stream.
    std::atomic<bool> released{false};
};

// Gives its parts in turn, each empty part a wait that another thread ends; then the end. With
// `endless`, gives bytes for ever instead; with `silent`, waits for ever.
class ScriptedStream : public BodyStream
{
public:
    enum class Kind
    {
        Parts,
        Endless,
        Silent,
    };
    ScriptedStream(Kind kind, std::shared_ptr<Watch> watch) : m_kind(kind), m_watch(std::move(watch)) {}
    // Joins the waker before marking the release, so no waker thread outlives the stream. This
    // join can wait out the rest of the 50 ms sleep.
    ~ScriptedStream() override
    {
        if (m_waker.joinable())
            m_waker.join();
        m_watch->released = true;
    }

    // A result of {0, true} means there is nothing yet and the server should wait for onReady,
    // while an empty Part means the body is finished. With Parts the calls give "abc", then a
    // wait, then "defg", then the end. Every call after the end returns the end again, because
    // m_next stays past the array.
    Part read(char* buffer, std::size_t capacity) override
    {
        ++m_watch->reads;
        if (m_kind == Kind::Silent)
            return {0, true};
        if (m_kind == Kind::Endless) {
            // Fills the whole capacity on each call and never ends, so only the client leaving can
            // stop it.
            std::memset(buffer, 'x', capacity);
            return {capacity, false};
        }
        static const char* const parts[] = {"abc", "", "defg"};
        if (m_next >= std::size(parts))
            return {};
        const std::string part = parts[m_next++];
        if (part.empty())
            return {0, true};
        // Copies the part whole, so the server's buffer must hold at least four bytes.
        std::memcpy(buffer, part.data(), part.size());
        return {part.size(), false};
    }

    // Calls ready once, 50 ms later, from a separate thread, the way a producer whose data arrives
    // elsewhere would. A Silent stream never calls it, so only the server's stall limit ends that
    // answer.
    void onReady(std::function<void()> ready) override
    {
        if (m_kind == Kind::Silent)
            return;
        m_waker = std::thread([ready = std::move(ready)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ready();
        });
    }

private:
    Kind m_kind;
    std::shared_ptr<Watch> m_watch;
    std::size_t m_next = 0;
    std::thread m_waker;
};

// Reads until `done` holds for what came, the peer closes, or 5 s pass.
QByteArray readUntil(QTcpSocket& socket, const std::function<bool(const QByteArray&)>& done)
{
    QByteArray received;
    QDeadlineTimer deadline(5000);
    while (!done(received) && !deadline.hasExpired()) {
        // Stops when a 100 ms wait brings nothing and the socket is no longer connected, that is,
        // when the peer has closed.
        if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        received += socket.readAll();
    }
    // The last readAll picks up bytes that arrived together with the close.
    return received + socket.readAll();
}

} // namespace

class TestServiceHttpStream : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void chunksThenTheNextRequest();
    void http10ReadsUntilTheClose();
    void headSendsTheHeadOnly();
    void stalledProducerIsGivenUp();
    void leavingClientReleasesTheProducer();

private:
    QByteArray exchange(const QByteArray& request, const std::function<bool(const QByteArray&)>& done);

    // Each test replaces this before sending its request. The handler captures `this` and reads
    // m_watch when it builds the stream, so each stream reports to its own test's Watch.
    std::shared_ptr<Watch> m_watch;
    std::unique_ptr<HttpServer> m_server;
    std::thread m_thread;
    quint16 m_port = 0;
};

void TestServiceHttpStream::initTestCase()
{
    HttpSettings settings;
    settings.allowedHosts = {"127.0.0.1"};
    // This 300 ms stall limit is what stalledProducerIsGivenUp waits on; being short keeps that
    // test quick.
    settings.limits.sendTimeout = std::chrono::milliseconds(300);
    settings.workerThreads = 2;
    // The three stream paths get a stream of the matching kind. Every other path gets the fixed
    // body "plain\n", which chunksThenTheNextRequest uses to show the connection still works after
    // a chunked answer.
    m_server = std::make_unique<HttpServer>(settings, [this](const Request& request, Response& response) {
        const std::map<std::string, ScriptedStream::Kind> kinds = {
            {"/parts", ScriptedStream::Kind::Parts},
            {"/endless", ScriptedStream::Kind::Endless},
            {"/silent", ScriptedStream::Kind::Silent}};
        const auto kind = kinds.find(request.path);
        if (kind == kinds.end()) {
            response.setContent("plain\n", "text/plain");
            return;
        }
        response.setHeader("Content-Type", "application/octet-stream");
        response.stream = std::make_shared<ScriptedStream>(kind->second, m_watch);
    });
    std::string error;
    // Port 0 lets the system pick a free port. A result that is not positive is a failure, with
    // the reason in error.
    const int port = m_server->listen("127.0.0.1", 0, error);
    QVERIFY2(port > 0, error.c_str());
    m_port = quint16(port);
    // The server runs on its own thread so that the test thread can block on its sockets.
    m_thread = std::thread([this] { m_server->run(2); });
}

void TestServiceHttpStream::cleanupTestCase()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray TestServiceHttpStream::exchange(const QByteArray& request,
                                           const std::function<bool(const QByteArray&)>& done)
{
    m_watch = std::make_shared<Watch>();
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, m_port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    return readUntil(socket, done);
}

void TestServiceHttpStream::chunksThenTheNextRequest()
{
    m_watch = std::make_shared<Watch>();
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, m_port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /parts HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray answer = readUntil(socket, [](const QByteArray& r) { return r.endsWith("0\r\n\r\n"); });
    const qsizetype body = answer.indexOf("\r\n\r\n") + 4;
    const QByteArray head = answer.left(body).toLower();
    QVERIFY2(head.startsWith("http/1.1 200"), answer.constData());
    QVERIFY(head.contains("transfer-encoding: chunked\r\n"));
    QVERIFY(!head.contains("content-length"));
    // Tracing read: "abc" becomes chunk 3, the wait part adds no chunk, "defg" becomes chunk 4,
    // and the end becomes the closing 0 chunk.
    QCOMPARE(answer.mid(body), QByteArray("3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"));
    // Polls because the server drops the stream on its own thread, possibly after the last bytes
    // have reached the client.
    QTRY_VERIFY(m_watch->released);

    // The connection stays open for the next request.
    socket.write("GET /plain HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray next = readUntil(socket, [](const QByteArray& r) { return r.endsWith("plain\n"); });
    QVERIFY2(next.startsWith("HTTP/1.1 200") && next.endsWith("plain\n"), next.constData());
}

void TestServiceHttpStream::http10ReadsUntilTheClose()
{
    const QByteArray answer =
        exchange("GET /parts HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", [](const QByteArray&) { return false; });
    const qsizetype body = answer.indexOf("\r\n\r\n") + 4;
    const QByteArray head = answer.left(body).toLower();
    QVERIFY2(head.contains("connection: close\r\n"), answer.constData());
    QVERIFY(!head.contains("transfer-encoding"));
    QCOMPARE(answer.mid(body), QByteArray("abcdefg"));
}

void TestServiceHttpStream::headSendsTheHeadOnly()
{
    const QByteArray answer = exchange("HEAD /parts HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                       [](const QByteArray&) { return false; });
    QVERIFY2(answer.toLower().contains("transfer-encoding: chunked\r\n"), answer.constData());
    QVERIFY(answer.endsWith("\r\n\r\n"));
    // No reads at all: the HEAD answer announces chunked encoding, yet the producer is never
    // pulled and is still released.
    QCOMPARE(m_watch->reads.load(), 0);
    QTRY_VERIFY(m_watch->released);
}

void TestServiceHttpStream::stalledProducerIsGivenUp()
{
    // A producer that never has anything is given up after the stall limit, like a client that
    // never reads; the server then lets go of it.
    m_watch = std::make_shared<Watch>();
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, m_port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /silent HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray answer = readUntil(socket, [](const QByteArray&) { return false; });
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState); // the server closed it
    QTRY_VERIFY(m_watch->released);
}

void TestServiceHttpStream::leavingClientReleasesTheProducer()
{
    m_watch = std::make_shared<Watch>();
    {
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, m_port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /endless HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // More than 200000 bytes shows that the endless stream is well under way. Abort then drops
        // the connection at once instead of closing it in order.
        const QByteArray some = readUntil(socket, [](const QByteArray& r) { return r.size() > 200000; });
        QVERIFY(some.size() > 200000);
        socket.abort();
    }
    QTRY_VERIFY(m_watch->released);
}

// A QCoreApplication is still created, because QTcpSocket and the QTRY macros need its event loop.
QTEST_GUILESS_MAIN(TestServiceHttpStream)
#include "tst_service_httpstream.moc"
