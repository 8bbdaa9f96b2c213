/*
 * Starts a private dbus-daemon for one test and reports its address. start() writes a bus
 * configuration that listens on a socket inside the temporary folder, runs the daemon in the
 * foreground with that file, and takes the first line of its standard output as the address.
 * stop() asks the daemon to end and kills it if it does not, and the destructor calls stop().
 * Failures are recorded for errorString().
 */
#include "testsessionbus.h"

#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace tnk::test {

namespace {

// Empty when dbus-daemon is not found on the PATH; both available() and start() depend on this.
QString daemonPath()
{
    return QStandardPaths::findExecutable(u"dbus-daemon"_s);
}

// Every connection may own any name and reach any other, as on a desktop's session bus.
QByteArray configuration(const QString& socket)
{
    return uR"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)"_s.arg(socket)
        .toUtf8();
}

} // namespace

TestSessionBus::~TestSessionBus()
{
    stop();
}

bool TestSessionBus::available()
{
    return !daemonPath().isEmpty();
}

bool TestSessionBus::start()
{
    if (!available()) {
        m_error = u"dbus-daemon is not installed"_s;
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder"_s;
        return false;
    }
    QFile config(m_dir.filePath(u"session.conf"_s));
    // The socket path lies inside the temporary folder, so it goes away with that folder.
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(m_dir.filePath(u"bus"_s))) < 0) {
        m_error = u"cannot write the bus configuration"_s;
        return false;
    }
    config.close();
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps the daemon as the child that QProcess can stop, and --print-address=1 sends
    // the address to standard output, where start() reads it.
    m_daemon.start(daemonPath(), {u"--config-file="_s + config.fileName(), u"--nofork"_s, u"--nopidfile"_s,
                                  u"--print-address=1"_s});
    if (!m_daemon.waitForStarted(10000)) {
        m_error = u"dbus-daemon did not start: "_s + m_daemon.errorString();
        return false;
    }
    // The daemon prints its address once it listens.
    while (!m_daemon.canReadLine()) {
        // Each wait allows up to 10 s; output without a full line yet loops to wait again.
        if (!m_daemon.waitForReadyRead(10000)) {
            m_error =
                u"dbus-daemon gave no address: "_s + QString::fromLocal8Bit(m_daemon.readAllStandardError());
            stop();
            return false;
        }
    }
    // trimmed() drops the newline; an empty line makes start() return false.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

void TestSessionBus::stop()
{
    // Lets the destructor call stop() again after start() has already stopped the daemon.
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // Terminate first; the kill comes only if the daemon has not exited within 5 s.
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

} // namespace tnk::test
