#pragma once

#include <QObject>
#include <QString>

namespace tnk {

class Collection;
class MainForm;
class Playback;
class SongList;

// The song list's key handler, through which every command on the selected row goes: stop,
// play, help, download, delete, rename, collect. The command bar's modify and delete buttons
// call it with made-up keys.
class ListCommands : public QObject
{
    Q_OBJECT
public:
    // Key codes as the handler reads them (the letters are their upper-case ASCII codes).
    enum Key : int
    {
        Enter = 13,
        Esc = 27,
        Delete = 46,
        C = 67,
        D = 68,
        K = 75,
        M = 77,
        P = 80,
        F1 = 112
    };
    // Modifier mask: Shift 1, Ctrl 2, Alt 4, added together.
    enum Modifier : int
    {
        Shift = 1,
        Ctrl = 2,
        Alt = 4
    };

    // Wires List1's keys and the buttons cmdMod and cmdKill.
    ListCommands(MainForm& form, SongList& songs, Playback& playback, Collection& collection);

    // The handler, with a key code and a modifier mask.
    void List1_KeyDown(int keyCode, int shift);

    // The command bar's buttons that go through the handler.
    void cmdMod_Click();
    void cmdKill_Click();
    void cmdDown_Click();

    // The keys' help, as F1 shows it.
    static QString helpText();

    // The key code and modifier mask of a key event; the code is 0 for keys the handler has no use for.
    static int keyCodeOf(int qtKey);
    static int modifierMaskOf(Qt::KeyboardModifiers modifiers);

signals:
    // Key D with the modifier mask: the download's decision and download.
    void downloadRequested(int shift);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void deleteSelectedRow();
    void renameSelectedRow();

    MainForm& m_form;
    SongList& m_songs;
    Playback& m_playback;
    Collection& m_collection;
};

} // namespace tnk
