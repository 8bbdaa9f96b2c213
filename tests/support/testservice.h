#pragma once

#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace tnk::test {

// The real companion service, started for one test.
//
// start() runs the executable named by the environment variable TUNOKA_SERVICE_EXE with
//   --port 0 --db <fresh temporary file> --cache-dir <fresh temporary folder> --index-report
//   --library $TUNOKA_SOURCE_DIR/data/demo-library
// followed by the caller's arguments (a later option overrides an earlier one; a --library of the
// caller's replaces the demo library), and waits at most 10 s for its "listening" line and then
// for its library to be indexed. The destructor stops the process.
//
//   tnk::test::TestService service;
//   QVERIFY2(service.start({u"--config-answer"_s, u"restart"_s}), qPrintable(service.errorString()));
//   QNetworkRequest request(QUrl(service.serviceBase() + u"adv.asp"_s));
//
// The service's messages go to the test's standard error.
class TestService
{
public:
    TestService();
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    enum class Wait
    {
        LibraryIndexed, // the port answers and the whole library is searchable
        Listening,      // the port answers; the library may still be indexing
    };
    // False (with errorString() set) when the service did not come up in time. Call it again only
    // after stop() or kill(), for the same database.
    bool start(const QStringList& extraArguments = {}, Wait wait = Wait::LibraryIndexed);
    // Stops the service (SIGTERM, then a kill after 5 s). Called by the destructor.
    void stop();
    // Ends the service with SIGKILL: no shutdown path runs. start() may then be called again.
    void kill();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    // Waits at most `timeoutMs` for a line of the service's standard output (after the lines
    // already waited for) that matches `pattern`; no match when none came.
    QRegularExpressionMatch waitForOutput(const QRegularExpression& pattern, int timeoutMs = 10000);

    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    // "http://127.0.0.1:PORT/"
    QString rootUrl() const;
    // "http://127.0.0.1:PORT/tnka/", the client's ServiceBase for this service.
    QString serviceBase() const;
    QString dbPath() const;
    // The folder of the converted songs.
    QString cacheDir() const;

    // Runs one SQL statement on the service's database with `bindings` for its "?" parameters
    // and returns the rows, each a list of column values (integers as qlonglong, text as
    // QString, NULL as an invalid QVariant). On an SQL error returns no rows, warns, and sets
    // lastQueryError().
    QList<QVariantList> query(const QString& sql, const QVariantList& bindings = {}) const;
    QString lastQueryError() const { return m_queryError; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_output; // lines read but not waited for, for error messages
    mutable QString m_queryError;
};

} // namespace tnk::test
