#pragma once

namespace tnk {

// Whether the operating system reports a network connection.
class NetworkState
{
public:
    virtual ~NetworkState() = default;
    virtual bool IsOnline() const = 0;
};

// Online when a non-loopback interface is up and running with an address.
class SystemNetworkState : public NetworkState
{
public:
    bool IsOnline() const override;
};

} // namespace tnk
