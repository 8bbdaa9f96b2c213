#pragma once

#include "lyrics/lyricpage.h"

#include <QString>
#include <QStringList>

namespace tnk {

class MainForm;
class PhotoPicker;

// The album page: confirming the picture picker puts the lyric pane into album mode for the rest
// of the run and writes an HTML page whose form posts the chosen paths to the service's album
// page. The client never opens that file itself.
class AlbumPage
{
public:
    // The album file lives in `dataFolder`, the client's own folder for its files.
    AlbumPage(MainForm& form, LyricPage& lyricPage, QString dataFolder);

    // The album file's path; empty until the picker was first confirmed.
    QString albumFile;

    // The hidden Command1: opens the picker modally over the main window, on the program's
    // current folder.
    void Command1_Click();

    // The picker's cmdOK: album mode, the lyric pane, and (with pictures chosen) the album file.
    // `photoPaths` are the chosen rows' paths in row order.
    void cmdOK(const QStringList& photoPaths);

    // Where the album file goes.
    QString albumFilePath() const;

    // The file list: each path followed by "|", then every blank as "%20".
    static QString fileList(const QStringList& photoPaths);
    // The beginning of the album file: lines 1 to 81 of the lyric page's head, with a keydown
    // handler that swallows keys pressed with Ctrl, Alt or Shift and the context-menu key, then
    // "<body>".
    static QStringList mkCSSJS();
    // Every line of the album file. The file list stands inside a text area, escaped so that no
    // file name can end the element or add markup; the browser posts it back unchanged.
    static QStringList albumLines(const QString& serviceBase, const QStringList& photoPaths);

private:
    bool writeAlbumFile(const QStringList& lines, QString* error) const;

    MainForm& m_form;
    LyricPage& m_lyricPage;
    QString m_dataFolder;
};

} // namespace tnk
