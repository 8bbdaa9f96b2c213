#pragma once

#include "configanswer.h"
#include "stoprequest.h"

#include <QString>
#include <QVector>

namespace tnk {

// The state the main window shares with the subsystems. Each value lives until the program ends.
struct MainState
{
    static constexpr int SongSlots = 701;

    QString myID;
    QVector<QString> arrSongUrl = QVector<QString>(SongSlots); // the song URL of each row, by row index
    ServiceConfiguration config;
    QString nowPlayingTitle;
    QString lastPlayedTitle;
    QString nowPlayingKey;
    StopRequest stop; // a running search or verification is asked to stop
    qint16 albumMode = 0;
    QString strLyricText;
    QString strZm;
    qint16 songCount = -1;
};

} // namespace tnk
