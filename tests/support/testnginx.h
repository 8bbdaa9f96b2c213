#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tnk::test {

// nginx in front of service instances, started for one test with the configuration
// scripts/cluster.sh uses (scripts/nginx-cluster.conf.in), its files in a temporary folder. The
// destructor stops it.
//
//   tnk::test::TestNginx nginx;
//   QVERIFY2(nginx.start(port, {u"127.0.0.2:%1"_s.arg(port), u"127.0.0.3:%1"_s.arg(port)}),
//            qPrintable(nginx.errorString()));
//   rawHttpGet(port, "/tnka/listFavSong.asp?Qkey=");
class TestNginx
{
public:
    TestNginx();
    ~TestNginx();
    TestNginx(const TestNginx&) = delete;
    TestNginx& operator=(const TestNginx&) = delete;

    // Listens on 127.0.0.1:port and passes every request to the instances ("address:port"). False,
    // with errorString() set, when it did not come up within 10 s.
    bool start(quint16 port, const QStringList& instances);
    void stop();
    QString errorString() const { return m_error; }

    QString accessLogPath() const { return m_dir.filePath(QStringLiteral("access.log")); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};

} // namespace tnk::test
