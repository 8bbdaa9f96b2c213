/*
 * Runs an nginx process for one test. start fills the cluster configuration template with the
 * temporary folder, the listen address, one server line per instance and, under root, a user line.
 * It writes the result next to the logs, launches nginx in the foreground and polls the port until
 * it accepts a connection. stop terminates the process and then kills it, and the destructor calls
 * stop.
 */
#include "support/testnginx.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tnk::test {

namespace {

constexpr int StartTimeoutMs = 10000;

QString nginxExecutable()
{
    // The NGINX environment variable overrides the default binary path.
    const QString given = qEnvironmentVariable("NGINX");
    return given.isEmpty() ? u"/usr/sbin/nginx"_s : given;
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    // A completed TCP connect counts as ready; at 200 ms per attempt the polling loop notices
    // quickly when nginx exits.
    return socket.waitForConnected(200);
}

} // namespace

TestNginx::TestNginx()
{
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // PR_SET_PDEATHSIG has the kernel send SIGTERM to nginx if the test process dies, so no server
    // is left holding the port.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

TestNginx::~TestNginx()
{
    stop();
}

bool TestNginx::start(quint16 port, const QStringList& instances)
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder: "_s + m_dir.errorString();
        return false;
    }
    QFile templateFile(
        QDir(qEnvironmentVariable("TUNOKA_SOURCE_DIR")).filePath(u"scripts/nginx-cluster.conf.in"_s));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        m_error = u"cannot read "_s + templateFile.fileName();
        return false;
    }
    // As scripts/cluster.sh writes them: a failed instance is tried again after 2 s.
    QString servers;
    for (const QString& instance : instances)
        servers += u"server %1 max_fails=1 fail_timeout=2s; "_s.arg(instance);
    QString configuration = QString::fromUtf8(templateFile.readAll());
    configuration.replace(u"@PREFIX@"_s, m_dir.path())
        .replace(u"@LISTEN@"_s, u"127.0.0.1:%1"_s.arg(port))
        .replace(u"@SERVERS@"_s, servers)
        .replace(u"@USER@"_s, geteuid() == 0 ? u"user root;"_s : QString());
    const QString configurationPath = m_dir.filePath(u"nginx.conf"_s);
    QFile configurationFile(configurationPath);
    if (!configurationFile.open(QIODevice::WriteOnly) ||
        configurationFile.write(configuration.toUtf8()) < 0) {
        m_error = u"cannot write "_s + configurationPath;
        return false;
    }
    configurationFile.close();

    const QString errorLog = m_dir.filePath(u"error.log"_s);
    // "daemon off;" keeps nginx as the child process QProcess watches; -p and -e put its prefix
    // and error log in the temporary folder.
    m_process.start(nginxExecutable(), {u"-c"_s, configurationPath, u"-p"_s, m_dir.path(), u"-e"_s, errorLog,
                                        u"-g"_s, u"daemon off;"_s});
    const QDeadlineTimer deadline(StartTimeoutMs);
    // The loop ends early when nginx exits, for instance on a bad configuration, instead of
    // waiting out the 10 s.
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        if (accepts(port))
            return true;
        QThread::msleep(50);
    }
    QFile log(errorLog);
    m_error = u"nginx did not start on port %1 (%2)"_s.arg(port).arg(m_process.errorString());
    // The error log is appended when it can be read, since it usually says why nginx exited.
    if (log.open(QIODevice::ReadOnly))
        m_error += u"; its log: "_s + QString::fromUtf8(log.readAll());
    stop();
    return false;
}

void TestNginx::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, then SIGKILL if nginx has not exited after 5 s.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

} // namespace tnk::test
