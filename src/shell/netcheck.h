#pragma once

namespace tnk {

class Browser;
class Dialogs;
class NetworkState;

// The network check made before every request to the service or the engine. Offline, it tells
// the user and writes the notice into both panes, then lets the caller go on with its request.
class NetCheck
{
public:
    NetCheck(const NetworkState& network, Dialogs& dialogs, Browser& wbLyric, Browser& wbPlay)
        : m_network(network), m_dialogs(dialogs), m_wbLyric(wbLyric), m_wbPlay(wbPlay)
    {}

    void chkNet();

private:
    const NetworkState& m_network;
    Dialogs& m_dialogs;
    Browser& m_wbLyric;
    Browser& m_wbPlay;
};

} // namespace tnk
