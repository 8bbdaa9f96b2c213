/*
 * Picks which song, and under which name, goes to the service's collection. The click handler
 * chooses between the song playing (lblPlaying's address, last played title) and the selected row
 * (its address, the lyric key box text). When a song has played and the selected row is a
 * different song, a yes/no/cancel box asks which one; askName then confirms the name. The chosen
 * address A and name N go to the collect address in the song pane, and the lyric pane opens the
 * favourite list for N.
 */
#include "collection.h"

#include "platform/dialogs.h"
#include "browser/browser.h"
#include "shell/mainform.h"
#include "shell/textutil.h"
#include "songlist.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace tnk {

Collection::Collection(MainForm& form, SongList& songs) : m_form(form), m_songs(songs)
{
    connect(m_form.cmdCollect, &QPushButton::clicked, this, &Collection::cmdCollect_Click);
}

QString Collection::askName(const QString& proposed)
{
    MainForm& f = m_form;
    // A fifth of the window's width right of its left edge, a third of its height below its top.
    const QPoint at(f.x() + twipsToPixels(f.formWidthTwips / 5),
                    f.y() + twipsToPixels(f.formHeightTwips / 3));
    return f.platform.dialogs.InputBox(
        u"建议：在收藏此歌前在下面的文本框内将歌名改为：“歌手＋歌曲名”的形式，这样可以提高寻找歌词的效率。"_s,
        u"收藏歌曲"_s, proposed, at);
}

void Collection::cmdCollect_Click()
{
    MainForm& f = m_form;
    const MainState& state = f.state;
    m_songs.hideCommandBar();
    const int row = m_songs.selected();
    // Nothing selected, or a row with an empty title: nothing is collected.
    if (row < 0 || row >= m_songs.count() || m_songs.title(row).isEmpty())
        return;

    const QString K = f.txtLyricKey->currentText();
    const QString playing = f.lblPlaying->text();
    const QString R = m_songs.url(row);
    QString N = state.lastPlayedTitle.isEmpty() ? K : state.lastPlayedTitle;
    QString A = playing;

    // An answer of blanks only is not empty: the name and address stay as they were before the box.
    bool askForSelected = true;
    // No song has played yet, so the selected row is the only candidate.
    if (state.lastPlayedTitle.isEmpty()) {
        N = K;
        A = R;
    } else if (R != playing) {
        const QString choice = u"收藏提示：\r\r◎是=收藏在播歌曲:\r\r    "_s % state.lastPlayedTitle %
                               u" \r\r◎否=收藏所选歌曲：\r\r    "_s % K;
        const Dialogs::Answer answer =
            f.platform.dialogs.MsgBox(choice, Dialogs::Buttons::YesNoCancel, u"收藏提示"_s);
        if (answer == Dialogs::Answer::Yes) {
            f.wbSong.Refresh();
            const QString name = askName(N);
            if (name.isEmpty())
                return;
            if (!trimBlanks(name).isEmpty()) {
                N = trimBlanks(name);
                A = playing;
            }
        } else if (answer == Dialogs::Answer::No) {
            const QString name = askName(K);
            if (name.isEmpty())
                return;
            if (!trimBlanks(name).isEmpty()) {
                N = trimBlanks(name);
                A = R;
            }
        } else {
            return;
        }
        // The choice already asked for the name, so the box below is skipped.
        askForSelected = false;
    }
    if (askForSelected) {
        const QString name = askName(N);
        if (name.isEmpty())
            return;
        if (!trimBlanks(name).isEmpty()) {
            // In the case where the selected row is the song playing, R equals the playing
            // address, so A is unchanged.
            A = R;
            N = trimBlanks(name);
        }
    }

    f.net.chkNet();
    f.wbSong.Refresh();
    f.wbSong.Navigate(f.addresses.collect(state.myID, A, N, f.txtLyricKey->currentText()));
    f.wbLyric.Navigate(f.addresses.favouriteList(N));
    f.wbSong.writeln(QString());
}

} // namespace tnk
