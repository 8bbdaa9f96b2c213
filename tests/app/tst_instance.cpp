// The hand-over between starts of the client: a later start gives its list file to the client
// that listens, and only one client listens per name.
#include "instance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace tnk;

class TestInstance : public QObject
{
    Q_OBJECT
private slots:
    void listFileArgument_data();
    void listFileArgument();
    void fileGoesToTheListeningClient();
    void oneClientListensPerName();
    void socketLeftByAnEndedClientIsTakenOver();

private:
    QTemporaryDir m_dir;
    QString socketPath(const QString& name) const { return m_dir.filePath(name); }
};

void TestInstance::listFileArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    const QString here = QDir::currentPath();
    QTest::newRow("none") << QStringList{u"tunoka"_s} << QString();
    QTest::newRow("absolute") << QStringList{u"tunoka"_s, u"/music/a b.tnk"_s} << u"/music/a b.tnk"_s;
    QTest::newRow("relative") << QStringList{u"tunoka"_s, u"lists/x.tnk"_s} << here + u"/lists/x.tnk"_s;
    QTest::newRow("file URL") << QStringList{u"tunoka"_s, u"file:///music/%E6%AD%8C.tnk"_s}
                              << u"/music/歌.tnk"_s;
    QTest::newRow("options skipped") << QStringList{u"tunoka"_s, u"--no-sandbox"_s, u"/m/x.tnk"_s}
                                     << u"/m/x.tnk"_s;
}

void TestInstance::listFileArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(tnk::listFileArgument(arguments), expected);
}

void TestInstance::fileGoesToTheListeningClient()
{
    const QString name = socketPath(u"handover"_s);
    const InstanceHandoff later(name);
    QVERIFY(!later.handOver(u"/m/a.tnk"_s, 500)); // nobody listens yet

    InstanceHandoff running(name);
    QVERIFY(running.listen());
    QSignalSpy received(&running, &InstanceHandoff::fileReceived);
    // The later start blocks while it waits for the answer, as it does in its own process.
    const QString path = u"/m/列表 one.tnk"_s;
    QFuture<bool> handedOver = QtConcurrent::run([&later, path] { return later.handOver(path); });
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), path);
    // The answer to the later start goes out from this thread's event loop: keep it running.
    QTRY_VERIFY(handedOver.isFinished());
    QVERIFY(handedOver.result());
}

void TestInstance::oneClientListensPerName()
{
    const QString name = socketPath(u"one"_s);
    InstanceHandoff first(name);
    QVERIFY(first.listen());
    InstanceHandoff second(name);
    QVERIFY(!second.listen());
}

void TestInstance::socketLeftByAnEndedClientIsTakenOver()
{
    // A socket file that nobody listens on, as a client killed while listening leaves it.
    const QString name = socketPath(u"stale"_s);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(name).constData(), sizeof address.sun_path);
    QCOMPARE(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
    QVERIFY(QFileInfo::exists(name));

    InstanceHandoff client(name);
    QVERIFY(client.listen());
    QSignalSpy received(&client, &InstanceHandoff::fileReceived);
    const InstanceHandoff later(name);
    QFuture<bool> handedOver = QtConcurrent::run([&later] { return later.handOver(u"/m/b.tnk"_s); });
    QTRY_COMPARE(received.count(), 1);
    // The answer to the later start goes out from this thread's event loop: keep it running.
    QTRY_VERIFY(handedOver.isFinished());
    QVERIFY(handedOver.result());
}

QTEST_GUILESS_MAIN(TestInstance)
#include "tst_instance.moc"
