#pragma once

// A main window on fakes, as FormHarness builds it, whose boxes also record the default text and
// the position of every input box: the list commands and the collection are judged by them.

#include "browser/fetchbrowser.h"
#include "panes/pagebrowser.h"
#include "shell/mainform.h"
#include "songlist/collection.h"
#include "songlist/listcommands.h"
#include "songlist/playback.h"
#include "songlist/songlist.h"
#include "support/fakes.h"
#include "support/formharness.h"

#include <memory>
#include <optional>

namespace tnk::test {

class RecordingDialogs : public ScriptedDialogs
{
public:
    struct Input
    {
        QString prompt;
        QString title;
        QString defaultText;
        std::optional<QPoint> position;
    };
    QList<Input> inputBoxes;

    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     std::optional<QPoint> position) override
    {
        inputBoxes.append({prompt, title, defaultText, position});
        return ScriptedDialogs::InputBox(prompt, title, defaultText, position);
    }
};

// The window with the song list, playback, collection and list commands on it.
struct PlayHarness
{
    FakeNetwork network;
    FakeMachine machine;
    RecordingDialogs dialogs;
    RecordingLifetime lifetime;
    RecordingClipboard clipboard;
    tnk::PageTransport transport;
    std::unique_ptr<MainForm> form;
    std::unique_ptr<SongList> songs;
    std::unique_ptr<Playback> playback;
    std::unique_ptr<Collection> collection;
    std::unique_ptr<ListCommands> commands;

    explicit PlayHarness(const QString& serviceBase = QStringLiteral("http://127.0.0.1:9/tnka/"),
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
                                          FormHarness::settingsFor(serviceBase), std::move(browsers));
        songs = std::make_unique<SongList>(*form);
        playback = std::make_unique<Playback>(*form, *songs);
        collection = std::make_unique<Collection>(*form, *songs);
        commands = std::make_unique<ListCommands>(*form, *songs, *playback, *collection);
    }

    ~PlayHarness()
    {
        // The subsystems hold event filters on the window's controls: they go first.
        commands.reset();
        collection.reset();
        playback.reset();
        songs.reset();
    }

    // Replaces the rows by (title, address) pairs, in the given colour, and selects `selected`.
    void setRows(const QList<QPair<QString, QString>>& rows, int colour, int selected = -1)
    {
        songs->clear();
        for (const auto& [title, url] : rows)
            songs->AppendRow(title, url);
        songs->setColour(colour);
        if (selected >= 0)
            songs->select(selected);
    }
};

} // namespace tnk::test
