/*
 * Connects the lyric controls to the lyric search: the refresh button through an event filter,
 * Enter and F1 in the keyword box, a choice from the box's list, the search button, and the lock
 * switch. Every search path ends in cmdRefreshLyric_MouseDown. That method picks the keyword, adds
 * it to the top of the box's list when it is new, and calls getLyric. Mouse buttons and modifier
 * keys are first turned into small numbers (buttonNumber, modifierBits), so that method works from
 * plain integers.
 */
#include "lyriccontrols.h"

#include "lyricsearch.h"
#include "shell/mainform.h"
#include "songlist/songlist.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

int buttonNumber(Qt::MouseButton button)
{
    // Buttons other than these give 0. The search still runs with the box's text; only the Ctrl
    // title copy needs 1.
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int modifierBits(Qt::KeyboardModifiers modifiers)
{
    int bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= LyricControls::Shift;
    if (modifiers & Qt::ControlModifier)
        bits |= LyricControls::Ctrl;
    if (modifiers & Qt::AltModifier)
        bits |= LyricControls::Alt;
    return bits;
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

LyricControls::LyricControls(MainForm& form, SongList& songs, LyricSearch& search)
    : m_form(form), m_songs(songs), m_search(search)
{
    MainForm& f = m_form;
    f.cmdRefreshLyric->installEventFilter(this);
    f.cmdRefreshLyric->setMouseTracking(true); // moves without a button pressed set the tooltip
    // Keys reach the box itself when it has the focus, its line edit when sent there directly.
    f.txtLyricKey->installEventFilter(this);
    f.txtLyricKey->lineEdit()->installEventFilter(this);
    // Choosing an entry from the list searches it, as a left click would.
    connect(f.txtLyricKey, &QComboBox::activated, this,
            [this](int) { cmdRefreshLyric_MouseDown(1, 1, 1, 1); });
    connect(f.cmdSearchLyric, &QPushButton::clicked, this, [this] { cmdRefreshLyric_MouseDown(1, 0, 1, 1); });
    // Also when the program sets the switch (the quiet search clears it).
    connect(f.chkLockLyric, &QToolButton::toggled, this, [this] { chkLockLyric_Click(); });
}

void LyricControls::cmdRefreshLyric_MouseDown(int button, int modifiers, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    QComboBox* box = m_form.txtLyricKey;
    // Ctrl with a left click, when a row is selected, replaces the keyword with that row's title.
    if (button == 1 && (modifiers & Ctrl) && m_songs.list1OK())
        box->setCurrentText(m_songs.title(m_songs.selected()));
    const QString keyword = box->currentText();
    // An empty keyword starts no search.
    if (keyword.isEmpty())
        return;
    // The match is exact and case-sensitive, so "abc" and "ABC" each get an entry; a new keyword
    // goes on top.
    if (box->findText(keyword, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        box->insertItem(0, keyword);
        box->setCurrentText(keyword); // inserting at the top must not change the box's text
    }
    m_search.getLyric(keyword, 0, 0);
}

void LyricControls::cmdRefreshLyric_MouseMove()
{
    // Without a selected row, the tooltip keeps whatever it said before.
    if (!m_songs.list1OK())
        return;
    m_form.cmdRefreshLyric->setToolTip(u"Left_Click=以“"_s + m_form.txtLyricKey->currentText() +
                                       u"”为关键字搜索歌词,Ctrl+Left_Click=以“"_s +
                                       m_songs.title(m_songs.selected()) + u"”为关键字搜索歌词"_s);
}

void LyricControls::chkLockLyric_Click()
{
    MainForm& f = m_form;
    if (f.chkLockLyric->isChecked()) {
        f.chkLockLyric->setToolTip(u"当前状态:搜索歌词"_s);
        f.chkLockLyric->setIcon(f.imgGLyr->pixmap());
    } else {
        f.chkLockLyric->setToolTip(u"当前状态:不搜索歌词"_s);
        f.chkLockLyric->setIcon(f.imgRLyr->pixmap());
    }
    // Focus moves to the song box after every change of the switch, including changes made by the
    // program.
    f.txtSN->setFocus();
}

bool LyricControls::txtLyricKeyKey(int key)
{
    MainForm& f = m_form;
    // F1 copies the song box's text into the keyword box; that text is then searched as if Enter
    // had been pressed.
    if (key == Qt::Key_F1) {
        f.txtLyricKey->setToolTip(u"按F1键以关键词"_s + f.txtSN->currentText() + u"搜索歌词"_s);
        f.txtLyricKey->setCurrentText(f.txtSN->currentText());
        key = Qt::Key_Return; // goes on as Enter
    }
    if (isEnter(key)) {
        cmdRefreshLyric_MouseDown(1, 1, 1, 1);
        // Returning true stops the key event here, so the box does not also handle the Enter.
        return true;
    }
    return false;
}

bool LyricControls::eventFilter(QObject* watched, QEvent* event)
{
    MainForm& f = m_form;
    const QEvent::Type type = event->type();
    if (watched == f.cmdRefreshLyric) {
        if (type == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const int button = buttonNumber(mouse->button());
            const int modifiers = modifierBits(mouse->modifiers());
            const QPoint at = mouse->position().toPoint();
            // Run from the event loop once the press is through: the search waits for pages,
            // and the button must see its own release meanwhile.
            QTimer::singleShot(0, this, [this, button, modifiers, at] {
                cmdRefreshLyric_MouseDown(button, modifiers, at.x(), at.y());
            });
        } else if (type == QEvent::MouseMove) {
            cmdRefreshLyric_MouseMove();
        }
        // Presses and moves still reach the button, so it keeps its usual press and release
        // behaviour.
        return false;
    }
    // Keys are watched on both the box and its line edit, since either may receive them.
    if ((watched == f.txtLyricKey || watched == f.txtLyricKey->lineEdit()) && type == QEvent::KeyPress)
        return txtLyricKeyKey(static_cast<QKeyEvent*>(event)->key());
    return QObject::eventFilter(watched, event);
}

} // namespace tnk
