#pragma once

#include "playlistformats.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QThreadPool>

namespace tnk {

class Clock;
class Dialogs;
class MainForm;
class SongList;
class TextEditor;

// Song list files (".tnk"): one line per row, title "==" address, CR LF, in the GBK code page.
// The history list is the fixed file the search rewrites after each search that found songs.
// The user may also save an M3U playlist and open M3U and PLS playlists (playlistformats.h).
class ListFiles
{
public:
    ListFiles(SongList& list, MainForm& form, Dialogs& dialogs, TextEditor& editor, const Clock& clock,
              QString dataFolder);
    ~ListFiles();

    // Writes all rows: to the history file, or to a file the user names in the save dialog.
    // The history file is written on a thread of its own, so that a slow disk's flush does not
    // hold the window at the end of a search; saves stay in order, and loads and user saves wait
    // for those under way.
    void SaveSongList(bool historyMode);
    // Returns once every history save asked for is written (or has failed, silently).
    void waitForSaves();
    // Replaces the rows with those of the history file or of a file the user picks. The list turns
    // gray; a line that is no list line stops the load and opens the file in the text editor. In a
    // playlist, a line that cannot be read stops the load with a message that names it.
    void LoadSongList(bool historyMode);
    // What the open button does once its dialog has given `path` (a file named on the command line).
    void openListFile(const QString& path);

    QString historyFile() const;

    // The save dialog's proposal: the short date of the locale (the system's when saving) with "-"
    // for "/", "-", the seconds since midnight, "-", the keyword and ".搜索.tnk".
    static QString proposedFileName(const QDateTime& now, const QString& keyword, const QLocale& locale);
    // The dialogs' filters: ".tnk" first, then the playlists other players read. A name ending in
    // ".m3u8" is saved as such a playlist, any other as a ".tnk" list.
    static QString saveFilter();
    static QString openFilter();

private:
    // The list's rows as they are now; their texts are shared, not copied.
    QList<PlaylistRow> rows() const;
    // The list file's text, before its conversion to GBK.
    static QString listText(const QList<PlaylistRow>& rows);
    static bool writeFile(const QString& path, const QByteArray& bytes, QString* error);
    static bool readBytes(const QString& path, QByteArray* bytes);
    void loadFrom(const QString& path, bool historyMode);
    void loadListLines(const QString& path, const QByteArray& bytes);
    void loadPlaylist(const QByteArray& bytes, PlaylistFormat format);

    SongList& m_list;
    MainForm& m_form;
    Dialogs& m_dialogs;
    TextEditor& m_editor;
    const Clock& m_clock;
    QString m_dataFolder;
    QThreadPool m_historyWriter; // one thread: history saves one after another
};

} // namespace tnk
