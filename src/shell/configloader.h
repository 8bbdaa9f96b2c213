#pragma once

#include <QString>

namespace tnk {

class Browser;
class Dialogs;
class Lifetime;
class NetCheck;
class ServiceAddresses;
struct ServiceConfiguration;

// Fetches the service's configuration at start-up, stores it, and opens the player and lyric
// panes on their start pages.
class ConfigLoader
{
public:
    struct Panes
    {
        Browser& wbSong;
        Browser& wbPlay;
        Browser& wbLyric;
    };

    ConfigLoader(Panes panes, const ServiceAddresses& addresses, NetCheck& net, Dialogs& dialogs,
                 Lifetime& lifetime)
        : m_panes(panes), m_addresses(addresses), m_net(net), m_dialogs(dialogs), m_lifetime(lifetime)
    {}

    // Returns false when the program has been ended (bad answer or a restart request).
    // `lyricKey` is the lyric keyword box's text, sent with the player's start page;
    // `searchBoxText` receives the configured default keyword, if the answer names one.
    bool checkReg(const QString& myID, ServiceConfiguration& config, const QString& lyricKey,
                  QString& searchBoxText);
    // checkReg(myID) will come: its request may go out now, and checkReg takes its answer over.
    void expectCheckReg(const QString& myID);

private:
    Panes m_panes;
    const ServiceAddresses& m_addresses;
    NetCheck& m_net;
    Dialogs& m_dialogs;
    Lifetime& m_lifetime;
};

} // namespace tnk
