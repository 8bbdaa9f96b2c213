#pragma once

#include <QObject>

namespace tnk {

class Browser;

// Follows the player in a time-tagged lyric shown in the lyric pane: the page's own script
// (lyricSyncScript) highlights the line being sung and keeps it in view. Nothing reaches the
// pane while it shows any other page.
class LyricSync : public QObject
{
    Q_OBJECT
public:
    explicit LyricSync(Browser& pane);

    // A page is being written into the pane; it holds no timed lyric unless timedLyricWritten
    // follows.
    void pageStarted();
    // The page being written holds a timed lyric and its script.
    void timedLyricWritten();
    // Whether the pane shows a timed lyric page, written to its end.
    bool followsPlayer() const;

public slots:
    // The player's position, in milliseconds since the song's start, seeks either way included.
    void followPlayerPosition(qint64 positionMs);

private:
    void onLoadFinished();
    void follow();

    enum class Shown
    {
        Other,
        TimedComing, // written while the pane's refresh was under way; shown when it ends
        Timed,
    };
    Browser& m_pane;
    Shown m_shown = Shown::Other;
    qint64 m_positionMs = -1; // the last position told, -1 before the first
};

} // namespace tnk
