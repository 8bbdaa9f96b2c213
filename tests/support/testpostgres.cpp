/*
 * Drives a throwaway PostgreSQL server through scripts/pg.sh. start opens the temporary folder to
 * other users, runs the script's start action and keeps the URI the script prints. createDatabase
 * runs createdb against that URI's host, port and user and returns a URI to a new numbered
 * database. stop runs the stop action only if a URI was obtained.
 */
#include "support/testpostgres.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace tnk::test {

namespace {

constexpr int ScriptTimeoutMs = 60000;

} // namespace

TestPostgres::~TestPostgres()
{
    stop();
}

bool TestPostgres::runScript(const QString& action, QString* output)
{
    const QString script = QDir(qEnvironmentVariable("TUNOKA_SOURCE_DIR")).filePath(u"scripts/pg.sh"_s);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server's data goes in a "pg" subfolder; standard output is captured while errors go to
    // the test's own stderr.
    process.start(script, {action, m_dir.filePath(u"pg"_s)}, QIODevice::ReadOnly);
    // A timeout, a crash and a non-zero exit all count as failure; the kill and wait leave no
    // script running behind it.
    if (!process.waitForFinished(ScriptTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        // UnknownError means the script ran and exited with an error, so its exit code is reported
        // instead of the process error text.
        m_error = script + u' ' + action + u" failed ("_s +
                  (process.error() == QProcess::UnknownError ? u"exit code %1"_s.arg(process.exitCode())
                                                             : process.errorString()) +
                  u")"_s;
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return true;
}

bool TestPostgres::start()
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder: "_s + m_dir.errorString();
        return false;
    }
    // The server runs as another user, who must pass through the folder.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ExeGroup | QFile::ExeOther);
    // The script's trimmed standard output becomes m_uri.
    if (!runScript(u"start"_s, &m_uri))
        return false;
    if (!m_uri.startsWith(u"postgresql://"_s)) {
        m_error = u"pg.sh printed no address: "_s + m_uri;
        return false;
    }
    return true;
}

void TestPostgres::stop()
{
    // Skipped when start never produced a URI, so a failed start does not run the stop action.
    if (!m_uri.isEmpty())
        runScript(u"stop"_s, nullptr);
    m_uri.clear();
}

QString TestPostgres::createDatabase()
{
    const QUrl server(m_uri);
    // The counter gives test1, test2 and so on for one server.
    const QString name = u"test%1"_s.arg(++m_databases);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(
        u"/usr/lib/postgresql/15/bin/createdb"_s,
        {u"-h"_s, server.host(), u"-p"_s, QString::number(server.port()), u"-U"_s, server.userName(), name});
    if (!process.waitForFinished(ScriptTimeoutMs) || process.exitCode() != 0) {
        m_error = u"createdb failed: "_s + process.errorString();
        return {};
    }
    QUrl database(server);
    // The new URI keeps the server's host, port and user; only the path names the new database.
    database.setPath(u"/"_s + name);
    return database.toString();
}

} // namespace tnk::test
