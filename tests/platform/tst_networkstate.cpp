// The network check: kept between checks, read again once a change is reported.
#include "platform/networkstate.h"

#include <QtTest>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

using namespace tnk;

class TestNetworkState : public QObject
{
    Q_OBJECT
private slots:
    void answersAsTheInterfacesDo();
    void scansAgainOnlyAfterAChangeIsReported();
    void scansEveryTimeWithoutReports();
    void scansEveryTimeWhenTheReportsCannotBeRead();
};

void TestNetworkState::answersAsTheInterfacesDo()
{
    SystemNetworkState state;
    const bool online = SystemNetworkState::scanInterfaces();
    QCOMPARE(state.IsOnline(), online);
    QCOMPARE(state.IsOnline(), online);
}

namespace {

// A pair of connected datagram sockets: what is sent on `report` reaches the check as a report.
struct ReportPair
{
    int check = -1;
    int report = -1;
    ReportPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            check = fds[0];
            report = fds[1];
        }
    }
    ~ReportPair()
    {
        if (report >= 0)
            close(report);
    }
    bool send(const char* message) const { return ::send(report, message, strlen(message), 0) > 0; }
};

} // namespace

void TestNetworkState::scansAgainOnlyAfterAChangeIsReported()
{
    ReportPair pair;
    QVERIFY(pair.check >= 0);
    int scans = 0;
    bool interfacesOnline = true;
    const SystemNetworkState state(pair.check, [&] {
        ++scans;
        return interfacesOnline;
    });

    QCOMPARE(state.IsOnline(), true);
    QCOMPARE(scans, 1);
    // Unreported, a change is not seen: the answer is the one kept.
    interfacesOnline = false;
    QCOMPARE(state.IsOnline(), true);
    QCOMPARE(scans, 1);

    // Several reports waiting make one scan.
    QVERIFY(pair.send("link"));
    QVERIFY(pair.send("address"));
    QCOMPARE(state.IsOnline(), false);
    QCOMPARE(scans, 2);
    QCOMPARE(state.IsOnline(), false);
    QCOMPARE(scans, 2);

    interfacesOnline = true;
    QVERIFY(pair.send("address"));
    QCOMPARE(state.IsOnline(), true);
    QCOMPARE(scans, 3);
}

void TestNetworkState::scansEveryTimeWithoutReports()
{
    int scans = 0;
    bool interfacesOnline = true;
    const SystemNetworkState state(-1, [&] {
        ++scans;
        return interfacesOnline;
    });
    QCOMPARE(state.IsOnline(), true);
    interfacesOnline = false;
    QCOMPARE(state.IsOnline(), false);
    QCOMPARE(scans, 2);
}

void TestNetworkState::scansEveryTimeWhenTheReportsCannotBeRead()
{
    // A descriptor that is not a socket: the first read of reports fails.
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    close(fds[1]);
    int scans = 0;
    bool interfacesOnline = true;
    const SystemNetworkState state(fds[0], [&] {
        ++scans;
        return interfacesOnline;
    });
    QCOMPARE(state.IsOnline(), true);
    interfacesOnline = false;
    QCOMPARE(state.IsOnline(), false);
    interfacesOnline = true;
    QCOMPARE(state.IsOnline(), true);
    QCOMPARE(scans, 3);
}

QTEST_GUILESS_MAIN(TestNetworkState)
#include "tst_networkstate.moc"
