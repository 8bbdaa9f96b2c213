#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace tnk {

class MainForm;
class SongList;

// Playing: the selected row through the service's player page in wbPlay, the playing-song
// record, the compact player pane, the typed-address box Frame2 and the "play at once" switch.
class Playback : public QObject
{
    Q_OBJECT
public:
    // Wires List1's double-click, cmdPlay, cmdManualURL, chkPlayAtOnce, and the double-clicks and
    // focus of lblPlaying and txtLblPlaying.
    Playback(MainForm& form, SongList& songs);

    // The name the typed-address row and its play carry.
    static QString typedAddressName();

    void PlaySelectedRow();
    // The command bar's play button: hides the bar, then plays.
    void cmdPlay_Click();
    // Plays the address typed into txtLblPlaying as a one-row list.
    void cmdManualURL_Click();
    // Updates the switch's picture and tooltip, then gives the search box the focus.
    void chkPlayAtOnce_Click();
    // Shows the typed-address box when hidden, hides it when shown.
    void toggleTypedAddressBox();

    // The compact pane for the song playing: 38 pixels and the page lifted out of view for
    // RealMedia ("rm" or "ram" in the address), 65 pixels and the page's bottom strip otherwise.
    void compactPlayerPane();

    // The row after (before) the one playing, played as a double-click on it plays it: selected,
    // then PlaySelectedRow. Nothing happens at the list's end (start): neither wraps. When the
    // song playing is not in the list, the next row is the first and there is no previous one.
    void playNext();
    void playPrevious();
    bool canGoNext() const;
    bool canGoPrevious() const;
    // Looks at the rows around the one playing again; neighboursChanged follows when they changed.
    // The list's own changes and plays reach it by themselves; a song played elsewhere calls it.
    void updateNeighbours();

signals:
    // Playing with chkLockLyric checked: the lyric search, with the text of txtLyricKey, page 0
    // and "play when done", starts the player itself, so playing asks for it instead of loading
    // the player page.
    void lyricRequested();
    // Playing has shaped the player pane (chkMov cleared), for a layout that keeps its own view
    // of the sizes.
    void paneCompacted();
    // A song was played: the played row's title and the song's address.
    void songPlayed(const QString& title, const QString& address);
    // Whether there is a row to play after, and before, the one playing.
    void neighboursChanged(bool canGoNext, bool canGoPrevious);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The row of the song playing: the selected row when it holds that address, else the first
    // that does; -1 when none does.
    int playingRow() const;
    // Whether a row follows, or comes before, the row `playing` (as playingRow gives it).
    bool hasNext(int playing) const;
    static bool hasPrevious(int playing) { return playing > 0; }
    void playRow(int row);

    MainForm& m_form;
    SongList& m_songs;
    QTimer m_neighbourCheck; // gathers the list's changes into one look at the neighbours
    bool m_canGoNext = false;
    bool m_canGoPrevious = false;
};

} // namespace tnk
