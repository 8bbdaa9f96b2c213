#pragma once

#include "lyricsync.h"

#include <QString>
#include <QStringList>

namespace tnk {

class MainForm;

// The common beginning of every page the client writes into the lyric pane: head, style sheet,
// scrolling scripts, the body with the service's background, and a table with the service's side
// frame (or the album frame). The page is left open for the caller's content.
class LyricPage
{
public:
    explicit LyricPage(MainForm& form);

    // Refreshes the lyric pane and writes the lines below into it, one write each.
    void CssJS();

    // What follows the player in a timed lyric written into the pane; connect the player's
    // position to its followPlayerPosition.
    LyricSync& sync() { return m_sync; }

    // The lines CssJS writes: 81 of head and scripts, the body line, five of the frame table.
    static QStringList cssJsLines(const QString& serviceBase, const QString& strZm, qint16 albumMode);

private:
    MainForm& m_form;
    LyricSync m_sync;
};

} // namespace tnk
