#pragma once

#include <functional>

namespace tnk {

// Whether the operating system reports a network connection.
class NetworkState
{
public:
    virtual ~NetworkState() = default;
    virtual bool IsOnline() const = 0;
};

// Online when a non-loopback interface is up and running with an address.
//
// The check runs before every result page of a search, and a scan of the interfaces costs tens
// of microseconds, so the answer is kept and the interfaces are scanned again only once the
// kernel has reported a change of a link or an address since the last scan (or lost reports).
// Where no such reports can be had, every check scans. For use from one thread.
class SystemNetworkState : public NetworkState
{
public:
    SystemNetworkState();
    // `changeReports`: a non-blocking socket on which any message stands for a change (owned from
    // here on; -1 for none); `scan` reads the interfaces.
    SystemNetworkState(int changeReports, std::function<bool()> scan);
    ~SystemNetworkState() override;
    SystemNetworkState(const SystemNetworkState&) = delete;
    SystemNetworkState& operator=(const SystemNetworkState&) = delete;

    bool IsOnline() const override;

    // The interfaces read now.
    static bool scanInterfaces();

private:
    bool changeReported() const;

    mutable int m_reports;
    std::function<bool()> m_scan;
    mutable bool m_known = false;
    mutable bool m_online = false;
};

} // namespace tnk
