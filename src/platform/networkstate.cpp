#include "networkstate.h"

#include <QNetworkInterface>
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tnk {

namespace {

// A socket on which the kernel reports every change of a network link or address; -1 when none
// can be opened.
int openChangeReports()
{
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SystemNetworkState::SystemNetworkState() : SystemNetworkState(openChangeReports(), &scanInterfaces) {}

SystemNetworkState::SystemNetworkState(int changeReports, std::function<bool()> scan)
    : m_reports(changeReports), m_scan(std::move(scan))
{}

SystemNetworkState::~SystemNetworkState()
{
    if (m_reports >= 0)
        close(m_reports);
}

bool SystemNetworkState::scanInterfaces()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        if (!iface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

// Reads every report waiting; true when there was one, or when reports were lost.
bool SystemNetworkState::changeReported() const
{
    bool changed = false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = recv(m_reports, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n == 0)
            return true; // an empty message, or the other end gone
        if (errno == EINTR)
            continue;
        if (errno == ENOBUFS) {
            changed = true; // the kernel dropped reports that did not fit
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return changed;
        // The socket no longer works: from now on every check scans.
        close(m_reports);
        m_reports = -1;
        return true;
    }
}

bool SystemNetworkState::IsOnline() const
{
    if (m_reports < 0)
        return m_scan();
    // The reports are read before the scan: a change made during the scan is reported to the
    // next check.
    const bool changed = changeReported();
    if (!m_known || changed) {
        m_online = m_scan();
        m_known = true;
    }
    return m_online;
}

} // namespace tnk
