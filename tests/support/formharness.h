#pragma once

// A main window wired to fakes for the operating system (network state, machine number, boxes,
// clipboard, program end) and to real browsers: FetchBrowsers, or Qt WebEngine panes on request.
// Header-only so that it adds no link dependency to the support library.

#include "browser/fetchbrowser.h"
#include "panes/pagebrowser.h"
#include "shell/mainform.h"
#include "support/fakes.h"

#include <memory>

namespace tnk::test {

struct FormHarness
{
    FakeNetwork network;
    FakeMachine machine;
    ScriptedDialogs dialogs;
    RecordingLifetime lifetime;
    RecordingClipboard clipboard;
    tnk::PageTransport transport;
    std::unique_ptr<MainForm> form;

    static ClientSettings settingsFor(const QString& serviceBase)
    {
        ClientSettings settings;
        settings.serviceBase = serviceBase;
        settings.homePageUrl = QStringLiteral("http://127.0.0.1/corvane/");
        settings.makerDomain = QStringLiteral("corvane.test");
        settings.engineDomain = QStringLiteral("localhost");
        return settings;
    }

    // `serviceBase` may be any address when the test never loads the window.
    explicit FormHarness(const QString& serviceBase = QStringLiteral("http://127.0.0.1:9/tnka/"),
                         bool realPanes = false)
    {
        MainBrowsers browsers;
        browsers.wbSong = std::make_unique<FetchBrowser>(&transport);
        if (realPanes) {
            browsers.wbPlay = std::make_unique<PageBrowser>();
            browsers.wbLyric = std::make_unique<PageBrowser>();
        } else {
            browsers.wbPlay = std::make_unique<FetchBrowser>(&transport);
            browsers.wbLyric = std::make_unique<FetchBrowser>(&transport);
        }
        form = std::make_unique<MainForm>(ShellPlatform{network, machine, dialogs, lifetime, clipboard},
                                          settingsFor(serviceBase), std::move(browsers));
    }
};

} // namespace tnk::test
