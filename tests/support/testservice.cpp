/*
 * Runs the service executable as a child for one test and reads its standard output line by line.
 * start points the database and cache into a temporary folder and adds the demo library unless the
 * caller passes a library. It then waits for the listening line to learn the port and, if asked,
 * for the library-indexed line. Lines that match neither pattern are kept in m_output for error
 * messages. query opens the service's SQLite file directly. stop and kill end the process, and the
 * destructor calls stop.
 */
#include "support/testservice.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtDebug>
#include <algorithm>
#include <csignal>
#include <sqlite3.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace tnk::test {

namespace {

constexpr int StartTimeoutMs = 10000;

} // namespace

TestService::TestService()
{
    // Only stderr is forwarded; stdout stays unread for waitForOutput to parse.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies (a crash, a sanitizer's report) stops its service too: left running, the
    // service would keep the test's output open and the test runner waiting for it.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

TestService::~TestService()
{
    stop();
}

bool TestService::start(const QStringList& extraArguments, Wait wait)
{
    m_error.clear();
    // A process still running must be stopped or killed before start can run again.
    if (m_process.state() != QProcess::NotRunning) {
        m_error = u"the service is already started"_s;
        return false;
    }
    const QString exe = qEnvironmentVariable("TUNOKA_SERVICE_EXE");
    if (exe.isEmpty()) {
        m_error = u"TUNOKA_SERVICE_EXE is not set"_s;
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder: "_s + m_dir.errorString();
        return false;
    }
    // "--port 0" lets the service pick a free port, which is read back from its listening line.
    QStringList arguments = {u"--port"_s,      u"0"_s,     u"--db"_s,          dbPath(),
                             u"--cache-dir"_s, cacheDir(), u"--index-report"_s};
    // Both "--library PATH" and "--library=PATH" count, so the caller's library replaces the demo
    // one instead of both being passed.
    const bool ownLibrary = std::any_of(extraArguments.begin(), extraArguments.end(), [](const QString& a) {
        return a == u"--library"_s || a.startsWith(u"--library="_s);
    });
    if (!ownLibrary)
        arguments << u"--library"_s
                  << QDir(qEnvironmentVariable("TUNOKA_SOURCE_DIR")).filePath(u"data/demo-library"_s);
    arguments += extraArguments;

    m_process.start(exe, arguments, QIODevice::ReadOnly);
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error = u"cannot start "_s + exe + u": "_s + m_process.errorString();
        return false;
    }

    static const QRegularExpression listening(uR"(^tunoka-service listening on http://[^/]*:(\d+)/\s*$)"_s);
    static const QRegularExpression indexed(uR"(^tunoka-service library indexed: )"_s);
    // One deadline covers both waits, so the indexed wait gets only what the listening wait left
    // of the 10 s.
    const QDeadlineTimer deadline(StartTimeoutMs);
    const QRegularExpressionMatch match =
        waitForOutput(listening, static_cast<int>(deadline.remainingTime()));
    if (match.hasMatch()) {
        m_port = static_cast<quint16>(match.captured(1).toUInt());
        if (wait == Wait::Listening ||
            waitForOutput(indexed, static_cast<int>(deadline.remainingTime())).hasMatch())
            return true;
    }
    // A process that exited is reported with its exit code; one still running is stopped before
    // returning.
    if (m_process.state() != QProcess::Running) {
        m_error = u"the service ended before it was ready (exit code %1); its messages are above"_s.arg(
            m_process.exitCode());
    } else {
        m_error = u"the service did not report %1 within %2 ms"_s.arg(
            m_port == 0 ? u"listening"_s : u"its library indexed"_s, QString::number(StartTimeoutMs));
        stop();
    }
    if (!m_output.isEmpty())
        m_error += u"; output: "_s + QString::fromUtf8(m_output);
    return false;
}

QRegularExpressionMatch TestService::waitForOutput(const QRegularExpression& pattern, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // readLine returns only complete lines, so a partial line waits for more data. The
        // matching line is returned rather than stored; earlier lines go into m_output.
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine());
            QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch())
                return match;
            m_output += line.toUtf8();
        }
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return {};
        // The timeout is clamped to at least 1 ms, so a deadline about to expire still polls once
        // instead of passing 0 or a negative value.
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

void TestService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, then SIGKILL if the service has not exited after 5 s.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void TestService::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGKILL right away, with no chance for the service to shut down in order.
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool TestService::isRunning() const
{
    // m_port is set only by the listening line, so a process that has not reported listening
    // counts as not running.
    return m_port != 0 && m_process.state() == QProcess::Running;
}

QString TestService::rootUrl() const
{
    return u"http://127.0.0.1:%1/"_s.arg(m_port);
}

QString TestService::serviceBase() const
{
    return rootUrl() + u"tnka/"_s;
}

QString TestService::cacheDir() const
{
    return m_dir.filePath(u"cache"_s);
}

QString TestService::dbPath() const
{
    return m_dir.filePath(u"service.db"_s);
}

QList<QVariantList> TestService::query(const QString& sql, const QVariantList& bindings) const
{
    m_queryError.clear();
    QList<QVariantList> rows;
    sqlite3* db = nullptr;
    auto fail = [&](const QString& what) {
        // db can still be null when sqlite3_open_v2 could not allocate a handle, hence the
        // fallback text.
        m_queryError = what + u": "_s + QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        qWarning().noquote() << "TestService::query:" << m_queryError << "in" << sql;
        rows.clear();
    };

    const QByteArray path = QFile::encodeName(dbPath());
    // Without SQLITE_OPEN_CREATE, a missing database file fails here instead of being created
    // empty.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        fail(u"cannot open "_s + dbPath());
        // sqlite3_close is still called after a failed open, because a handle can be returned even
        // then.
        sqlite3_close(db);
        return rows;
    }
    // The service may hold a lock on the file; waiting up to 5 s avoids SQLITE_BUSY failures while
    // it writes.
    sqlite3_busy_timeout(db, 5000);

    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &statement, nullptr) !=
        SQLITE_OK) {
        fail(u"cannot prepare"_s);
        sqlite3_close(db);
        return rows;
    }
    // Placeholders are 1-based, so binding i goes to i+1. Integers and bools bind as 64-bit
    // integers; everything else, doubles included, binds as its string form.
    for (int i = 0; i < bindings.size(); ++i) {
        const QVariant& value = bindings.at(i);
        if (value.isNull()) {
            sqlite3_bind_null(statement, i + 1);
        } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
                   value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::Bool) {
            sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        } else {
            const QByteArray bytes = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, because bytes is freed at the end of
            // this iteration.
            sqlite3_bind_text(statement, i + 1, bytes.constData(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
        }
    }

    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            // Values come back by their stored type: INTEGER as qlonglong, TEXT as QString, NULL
            // as an invalid QVariant.
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                row.append(static_cast<qlonglong>(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(statement, c));
                break;
            case SQLITE_TEXT:
                row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                             sqlite3_column_bytes(statement, c)));
                break;
            case SQLITE_BLOB:
                row.append(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, c)),
                                      sqlite3_column_bytes(statement, c)));
                break;
            default:
                row.append(QVariant());
            }
        }
        rows.append(row);
    }
    // On a failed step, fail clears the rows read so far, so the caller gets an empty list with
    // m_queryError set.
    if (step != SQLITE_DONE)
        fail(u"cannot run"_s);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace tnk::test
