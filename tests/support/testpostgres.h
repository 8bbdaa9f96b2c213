#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tnk::test {

// A real PostgreSQL server for one test program: scripts/pg.sh starts it in a temporary folder on
// a free loopback port (as the "postgres" user when the test runs as root) and the destructor
// stops it and removes the folder.
//
//   tnk::test::TestPostgres postgres;
//   QVERIFY2(postgres.start(), qPrintable(postgres.errorString()));
//   const QString uri = postgres.createDatabase(); // an empty database of its own
class TestPostgres
{
public:
    TestPostgres() = default;
    ~TestPostgres();
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;

    // False (with errorString() set) when the server did not come up, for instance when
    // PostgreSQL is not installed.
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    // The URI of the database the server was made with.
    QString uri() const { return m_uri; }
    // Creates a new, empty database and returns its URI; empty (with errorString() set) on failure.
    QString createDatabase();

private:
    bool runScript(const QString& action, QString* output);

    QTemporaryDir m_dir;
    QString m_uri;
    QString m_error;
    int m_databases = 0;
};

} // namespace tnk::test
