#pragma once

#include <QObject>

namespace tnk {

class LyricSearch;
class MainForm;
class SongList;

// The lyric controls: the refresh button on the lyric pane and its tooltip, the lyric keyword
// box's keys and choices, the search button of the row command bar, and the lyric search switch.
// Every search goes through the refresh button's press.
class LyricControls : public QObject
{
    Q_OBJECT
public:
    // Modifier bits of a press, as the handlers pass them.
    enum Modifier
    {
        Shift = 1,
        Ctrl = 2,
        Alt = 4
    };

    LyricControls(MainForm& form, SongList& songs, LyricSearch& search);

    // A press on the refresh button: files the keyword box's text in its list and searches its
    // lyric. A left press with Ctrl searches the selected row's text instead, as the button's
    // tooltip offers. Other callers pass made-up arguments (button 1 or 0, modifiers 0 or 1).
    void cmdRefreshLyric_MouseDown(int button, int modifiers, int x, int y);

    // The pointer moving over the refresh button: the tooltip names both searches.
    void cmdRefreshLyric_MouseMove();

    // The switch's click handling: picture, tooltip, and the focus back to the song search box.
    void chkLockLyric_Click();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool txtLyricKeyKey(int key);

    MainForm& m_form;
    SongList& m_songs;
    LyricSearch& m_search;
};

} // namespace tnk
