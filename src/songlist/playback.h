#pragma once

#include <QObject>
#include <QString>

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

signals:
    // Playing with chkLockLyric checked: the lyric search, with the text of txtLyricKey, page 0
    // and "play when done", starts the player itself, so playing asks for it instead of loading
    // the player page.
    void lyricRequested();
    // Playing has shaped the player pane (chkMov cleared), for a layout that keeps its own view
    // of the sizes.
    void paneCompacted();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainForm& m_form;
    SongList& m_songs;
};

} // namespace tnk
