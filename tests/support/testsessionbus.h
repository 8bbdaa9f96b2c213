#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tnk::test {

// A private session bus for one test: dbus-daemon with a configuration of its own, listening on a
// socket in a temporary folder; the destructor stops it. Nothing of the machine's own buses is
// touched.
//
//   tnk::test::TestSessionBus bus;
//   if (!TestSessionBus::available())
//       QSKIP("dbus-daemon is not installed");
//   QVERIFY2(bus.start(), qPrintable(bus.errorString()));
//   QDBusConnection c = QDBusConnection::connectToBus(bus.address(), u"client"_s);
class TestSessionBus
{
public:
    TestSessionBus() = default;
    ~TestSessionBus();
    TestSessionBus(const TestSessionBus&) = delete;
    TestSessionBus& operator=(const TestSessionBus&) = delete;

    // Whether dbus-daemon is installed.
    static bool available();

    // False (with errorString() set) when the daemon did not come up within 10 s.
    bool start();
    void stop();
    QString errorString() const { return m_error; }
    // The bus address to connect to ("unix:path=...").
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

} // namespace tnk::test
