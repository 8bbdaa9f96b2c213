#pragma once

#include "search/harvester.h"
#include "search/searchdriver.h"
#include "songlist/listfiles.h"
#include "songlist/songlist.h"

#include <QObject>

namespace tnk {

class Clock;
class MainForm;
class TextEditor;

// What the subsystems need beyond the main window's own platform pieces.
struct ClientServices
{
    TextEditor& editor;
    const Clock& clock;
    QString dataFolder; // where the history list and other files of the client live
};

// The subsystems of the client, built on one main window and wired to its controls and to
// each other. It must be destroyed before the window.
class Client : public QObject
{
    Q_OBJECT
public:
    Client(MainForm& form, ClientServices services);

    MainForm& form;
    SongList songs;
    Harvester harvester;
    SearchDriver search;
    ListFiles lists;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tnk
