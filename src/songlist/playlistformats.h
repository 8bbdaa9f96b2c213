#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tnk {

// Playlists that other players read and write, beside the client's own ".tnk" song lists: M3U
// (".m3u8" in UTF-8, ".m3u" in UTF-8 or the Chinese ANSI code page) and PLS.

enum class PlaylistFormat
{
    SongList, // ".tnk", and every name with no playlist extension
    M3u8,
    M3u,
    Pls
};

// The format a file's name asks for, by its extension in any case.
PlaylistFormat playlistFormatOf(const QString& fileName);

struct PlaylistRow
{
    QString title;
    QString url;
    friend bool operator==(const PlaylistRow& a, const PlaylistRow& b)
    {
        return a.title == b.title && a.url == b.url;
    }
};

struct PlaylistReading
{
    QList<PlaylistRow> rows; // in list order; with a bad line, those read before it
    int badLine = 0;         // the first line that could not be read, counted from 1; 0 when none
    QString badText;         // that line as the file holds it
};

// "#EXTM3U", then "#EXTINF:-1," and the title and the address on a line each; UTF-8, LF line ends.
QByteArray writeM3u8(const QList<PlaylistRow>& rows);

// Reads an M3U or PLS file (`format` is M3u8, M3u or Pls). A line may end in CR LF, LF or CR; a
// UTF-8 byte order mark is skipped. A row without a title of its own is named after its address.
PlaylistReading readPlaylist(const QByteArray& bytes, PlaylistFormat format);

} // namespace tnk
