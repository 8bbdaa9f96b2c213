/*
 * Routes every list command through one key handler, List1_KeyDown, which takes key codes and a
 * Shift/Ctrl/Alt mask. An event filter on List1 turns Qt key events into those codes and swallows
 * the keys the handler uses; the command bar's buttons call the handler with made-up keys. Esc
 * requests a stop in any case; the other keys act only while list1OK holds, and rename and collect
 * also depend on the list's colour. A delete renumbers the remaining rows and reselects row 0; a
 * rename changes the row's text and tells the service.
 */
#include "listcommands.h"

#include "addressname.h"
#include "browser/browser.h"
#include "collection.h"
#include "platform/dialogs.h"
#include "playback.h"
#include "shell/mainform.h"
#include "songlist.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// Where the rename box opens, from the main window's top-left corner, in twips.
constexpr int RenameBoxLeft = 1500;
// Both are turned into pixels and added to the window's position.
constexpr int RenameBoxTop = 2440;

} // namespace

ListCommands::ListCommands(MainForm& form, SongList& songs, Playback& playback, Collection& collection)
    : m_form(form), m_songs(songs), m_playback(playback), m_collection(collection)
{
    m_form.List1->installEventFilter(this);
    connect(m_form.cmdMod, &QPushButton::clicked, this, &ListCommands::cmdMod_Click);
    connect(m_form.cmdKill, &QPushButton::clicked, this, &ListCommands::cmdKill_Click);
}

QString ListCommands::helpText()
{
    return u"快捷键帮助：\r\r"_s
           u"1.Ctrl+C/C=收藏(灰色歌单有效)\r"
           u"2.D=下载\r"
           u"3.Ctrl+D=直接下载所选歌曲\r"
           u"4.Alt+D=直接下载在播歌曲\r"
           u"5.Delete/Ctrl+K/K=删除\r"
           u"6.Ctrl+M/M=修改(绿色歌单有效)\r"
           u"7.鼠标右击选中在播歌曲位置\r"
           u"8.Ctrl+P/P/回车/双击=播放"_s;
}

int ListCommands::keyCodeOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the main keyboard and on the keypad both give 13.
        return Enter;
    case Qt::Key_Escape:
        return Esc;
    case Qt::Key_Delete:
        return Delete;
    case Qt::Key_F1:
        return F1;
    default:
        // Letters and digits carry their ASCII codes in both numberings.
        if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
            return qtKey;
        // Code 0 matches no command, though the handler still hides the command bar for it.
        return 0;
    }
}

int ListCommands::modifierMaskOf(Qt::KeyboardModifiers modifiers)
{
    // The flags add up: Ctrl+Alt gives 6, and the whole mask passes on to the download request.
    return (modifiers.testFlag(Qt::ShiftModifier) ? Shift : 0) |
           (modifiers.testFlag(Qt::ControlModifier) ? Ctrl : 0) |
           (modifiers.testFlag(Qt::AltModifier) ? Alt : 0);
}

void ListCommands::List1_KeyDown(int keyCode, int shift)
{
    MainState& state = m_form.state;
    // Any key, even one without a command, hides the command bar.
    m_songs.hideCommandBar();
    if (keyCode == Esc)
        state.stop.request(); // a running search or link check stops at its next test
    // Stopping comes before this test, so Esc works even when the list cannot be used.
    if (!m_songs.list1OK())
        return;
    if (keyCode == Enter || keyCode == P)
        m_playback.PlaySelectedRow();
    if (keyCode == F1)
        m_form.platform.dialogs.MsgBox(helpText());
    // The download goes out as a signal carrying the mask; its receiver chooses between the
    // selected song and the song playing.
    if (keyCode == D)
        emit downloadRequested(shift);
    if (keyCode == K || keyCode == Delete)
        deleteSelectedRow();
    if (keyCode == M && m_songs.colour() == SongList::Green)
        renameSelectedRow();
    if (keyCode == C && m_songs.colour() != SongList::Green)
        m_collection.cmdCollect_Click();
}

void ListCommands::cmdMod_Click()
{
    // M acts only on a green list; the Ctrl in the mask plays no part in it.
    List1_KeyDown(M, Ctrl);
    m_songs.hideCommandBar();
}

void ListCommands::cmdKill_Click()
{
    List1_KeyDown(K, Ctrl);
    m_songs.hideCommandBar();
}

void ListCommands::cmdDown_Click()
{
    // With no modifiers, the receiver asks which song is meant when another one is playing.
    List1_KeyDown(D, 0);
}

void ListCommands::deleteSelectedRow()
{
    MainForm& f = m_form;
    Dialogs& dialogs = f.platform.dialogs;
    const int k = m_songs.selected();
    const QString title = m_songs.title(k);
    // The row whose address is the song playing cannot be deleted.
    if (f.lblPlaying->text() == m_songs.url(k)) {
        dialogs.MsgBox(u"该歌正在播放，不能被删除!"_s);
        return;
    }
    if (dialogs.MsgBox(u"确实要删掉《"_s % title % u"》吗?"_s, Dialogs::Buttons::OkCancel, u"删除"_s) !=
        Dialogs::Answer::Ok)
        return;
    f.net.chkNet();
    {
        // The rows in between are no selection of the user's: only row 0 is handled, below.
        const QSignalBlocker quiet(f.List1);
        m_songs.RemoveRow(k);
        // Rows read like "3[...": the number before the first "[" is rewritten to the row's new
        // position, so after the row at index 2 is removed, the old "4[x" becomes "3[x".
        for (int row = 0; row < m_songs.count(); ++row) {
            QListWidgetItem* item = f.List1->item(row);
            const QString old = item->text();
            const qsizetype bracket = old.indexOf(u'[');
            if (bracket >= 0)
                item->setText(QString::number(row + 1) % u'[' % old.mid(bracket + 1));
        }
        if (m_songs.count() == 0)
            f.List1->setCurrentRow(-1);
    }
    if (m_songs.count() == 0)
        return;
    // After a delete with rows left, the selection goes to the first row.
    if (m_songs.selected() != 0)
        m_songs.select(0);
    else
        m_songs.onSelectionChanged(); // already row 0: the handling runs all the same
}

void ListCommands::renameSelectedRow()
{
    MainForm& f = m_form;
    const int k = m_songs.selected();
    const QString title = m_songs.title(k);
    // A title like "3].Name" keeps "3]." as its prefix, and the proposal is the text after the
    // first "]." up to a second one, so "3].Song].x" proposes "Song".
    const qsizetype mark = title.indexOf(u"]."_s);
    QString proposed;
    if (mark >= 0) {
        proposed = title.mid(mark + 2);
        const qsizetype second = proposed.indexOf(u"]."_s);
        if (second >= 0)
            proposed.truncate(second);
    } else if (title == Playback::typedAddressName()) {
        // That title only invites a name: the address's file name is a better start.
        proposed = nameFromAddress(m_songs.url(k));
    } else {
        proposed = title;
    }

    const QPoint at(f.x() + twipsToPixels(RenameBoxLeft), f.y() + twipsToPixels(RenameBoxTop));
    const QString answer =
        f.platform.dialogs.InputBox(u"将正确的歌名输入下述文本框内后按确定."_s, u"改歌名"_s, proposed, at);
    // An empty answer is a cancel: the row and the service are left as they were.
    if (answer.isEmpty())
        return;
    // A title without "]." has no prefix to keep: the answer is the whole new title.
    f.List1->item(k)->setText(mark >= 0 ? title.left(mark) % u"]."_s % answer : answer);
    f.net.chkNet();
    // The service hears the new name for the row's address.
    f.wbSong.Navigate(f.addresses.renameNotice(f.state.myID, m_songs.url(k), answer));
}

bool ListCommands::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form.List1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys the handler has no code for reach it as 0.
        const int code = keyCodeOf(key->key());
        List1_KeyDown(code, modifierMaskOf(key->modifiers()));
        // The handler's own keys do nothing more; arrows and the rest move through the list.
        switch (code) {
        case Enter:
        case Esc:
        case Delete:
        case F1:
        case C:
        case D:
        case K:
        case M:
        case P:
            // Returning true stops the key here, so List1's own key handling, such as jumping to
            // an item by a typed letter, does not run as well.
            return true;
        default:
            break;
        }
    }
    // Other events, and events on other objects, pass on unchanged.
    return QObject::eventFilter(watched, event);
}

} // namespace tnk
