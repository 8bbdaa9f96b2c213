#pragma once

#include <QString>

namespace tnk {

// What a lyric pane address asks for.
struct LyricLink
{
    enum class Kind
    {
        None,   // any other address: the navigation goes on
        Save,   // save the lyric; the navigation goes on
        Command // "?ZQV_SN=": cancelled and handled by the client
    };
    Kind kind = Kind::None;
    QString name;    // the song name, escapes decoded, runs of blanks as one blank
    QString songUrl; // after "&ZQV_URL=", "&curPg" part included; empty when none
    bool hasZm = false;
    QString zm; // after "&ZQV_ZM=", up to the next "&"
};

// Reads a lyric pane address. A save request needs a lyric keyword (`lyricKeyword`, trimmed, not
// empty); without one such an address is read as any other.
LyricLink parseLyricLink(const QString& address, const QString& lyricKeyword);

// The address a collected song's link is checked with: the song address up to "&curPg".
QString songCheckAddress(const QString& songUrl);

} // namespace tnk
