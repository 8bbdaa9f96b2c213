#pragma once

#include <QObject>
#include <functional>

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
    // What a search hands on to other parts of the client when it ends.
    struct Hooks
    {
        std::function<void()> saveHistory;     // the rows as the history list
        std::function<void()> playSelectedRow; // when "play at once" is on
        std::function<void()> refreshLyric;    // the lyric refresh button's press
        std::function<void()> zoomHeightClick; // restores the window's height from its short form
    };

    SearchDriver(MainForm& form, SongList& songs, Harvester& harvester);
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // A press on the search button with the pointer at x. Other handlers press it with x 1;
    // x 2 is the quiet form, which turns lyric search off and skips the lyric refresh.
    void cmdGO_MouseDown(int x);

    // The depth box's change rule (also run for changes the program makes).
    void txtPgNum_Change();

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
    Hooks m_hooks;
};

} // namespace tnk
