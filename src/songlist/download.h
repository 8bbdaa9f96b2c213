#pragma once

#include <QString>

namespace tnk {

class MainForm;
class ShellDownload;
class SongList;

// Downloading a song's file, typically onto a portable player's drive: the selected row or the
// song playing, as the modifiers or a question decide. The system's download does the rest.
class Download
{
public:
    static constexpr int KeyD = 68;
    // Modifier masks of a key press, added together.
    static constexpr int ShiftMask = 1;
    static constexpr int CtrlMask = 2;
    static constexpr int AltMask = 4;

    Download(MainForm& form, SongList& songs, ShellDownload& shell);

    // The list's key handler hands on a key with its modifier mask; only D acts.
    void keyDown(int keyCode, int shift);

    // The question asked when another song is playing than the one selected.
    static QString question(const QString& selectedTitle, const QString& playingTitle);

private:
    MainForm& m_form;
    SongList& m_songs;
    ShellDownload& m_shell;
};

} // namespace tnk
