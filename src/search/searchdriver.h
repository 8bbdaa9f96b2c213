#pragma once

#include <QObject>

namespace tnk {

class Harvester;
class MainForm;
class SongList;

// The search bar: starts and stops a song search over the result pages, and the handlers of the
// keyword, depth, format and status boxes.
class SearchDriver : public QObject
{
    Q_OBJECT
public:
    SearchDriver(MainForm& form, SongList& songs, Harvester& harvester);

    // A press on the search button with the pointer at x. Other handlers press it with x 1;
    // x 2 is the quiet form, which turns lyric search off and skips the lyric refresh.
    void cmdGO_MouseDown(int x);

    // The depth box's change rule (also run for changes the program makes).
    void txtPgNum_Change();

signals:
    // A search starting from the window's short form wants its height back.
    void heightRestoreRequested();
    // A search that found rows: they are to be saved as the history list.
    void historySaveRequested();
    // The search ended with "play at once" on: the selected row is to be played.
    void playRequested();
    // The search ended with lyric search and "play at once" on: the lyric refresh button's press.
    void lyricRefreshRequested();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool txtSNKey(int key);
    bool txtPgNumKey(int key, const QString& text);
    void txtInfoKey(int key, const QString& text);
    void txtSN_Click();
    int readDepth();
    void finishSearch(int x);

    MainForm& m_form;
    SongList& m_songs;
    Harvester& m_harvester;
};

} // namespace tnk
