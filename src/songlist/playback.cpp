#include "playback.h"

#include "browser/browser.h"
#include "platform/gbktext.h"
#include "shell/mainform.h"
#include "songlist.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// Heights of the compact player pane and of the song panel under it, in pixels. The panel
// heights reach far below the window on purpose: the list then fills whatever is left.
constexpr int RealMediaStrip = 38;
constexpr int RealMediaLift = 155; // lifts the page wholly above the strip
constexpr int RealMediaPanel = 6915;
constexpr int ControlStrip = 65;
constexpr int ControlStripPanel = 6510;

} // namespace

Playback::Playback(MainForm& form, SongList& songs) : m_form(form), m_songs(songs)
{
    MainForm& f = m_form;
    f.List1->viewport()->installEventFilter(this);
    f.lblPlaying->installEventFilter(this);
    f.txtLblPlaying->installEventFilter(this);
    connect(f.cmdPlay, &QPushButton::clicked, this, &Playback::cmdPlay_Click);
    connect(f.cmdManualURL, &QPushButton::clicked, this, &Playback::cmdManualURL_Click);
    // Setting the switch from code runs its handling too, as a click does.
    connect(f.chkPlayAtOnce, &QToolButton::toggled, this, &Playback::chkPlayAtOnce_Click);

    // A harvest adds rows one by one: their changes are looked at together, once it yields.
    m_neighbourCheck.setSingleShot(true);
    m_neighbourCheck.setInterval(0);
    connect(&m_neighbourCheck, &QTimer::timeout, this, &Playback::updateNeighbours);
    const auto check = [this] {
        m_neighbourCheck.start();
    };
    QAbstractItemModel* rows = f.List1->model();
    connect(rows, &QAbstractItemModel::rowsInserted, this, check);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, check);
    connect(rows, &QAbstractItemModel::modelReset, this, check);
    connect(f.List1, &QListWidget::itemSelectionChanged, this, check);
    updateNeighbours();
}

QString Playback::typedAddressName()
{
    return u"现在播放未知歌名,改名选中本条按M键"_s;
}

void Playback::PlaySelectedRow()
{
    MainForm& f = m_form;
    MainState& state = f.state;
    f.List1->setToolTip(u"双击/回车播放。右击功能菜单。F1查看快捷键。"_s);
    if (!m_songs.list1OK())
        return;
    const QString name = f.txtLyricKey->currentText();
    const QString address = m_songs.url(m_songs.selected());
    const int colour = m_songs.colour();
    if (colour == SongList::Red) {
        // Playing a result of an unverified search also lets that search go on.
        state.stop.clear();
        f.txtInfo->hide();
    }

    f.lblPlaying->setText(address);
    f.lblPlaying->adjustSize();
    state.nowPlayingTitle = name;
    state.lastPlayedTitle = name;
    state.nowPlayingKey = address % u',' % QString::number(colour);
    emit songPlayed(m_songs.title(m_songs.selected()), address);
    updateNeighbours();

    if (f.chkLockLyric->isChecked()) {
        // The lyric search loads the player when it is done.
        emit lyricRequested();
    } else {
        f.wbPlay.Navigate(f.addresses.play(state.myID, f.wbPlay.Width(), address, name));
    }
    if (!f.chkMov->isChecked())
        compactPlayerPane();
}

void Playback::compactPlayerPane()
{
    MainForm& f = m_form;
    const QString playing = f.lblPlaying->text();
    const bool realMedia = playing.contains(u"rm"_s) || playing.contains(u"ram"_s);
    if (realMedia) {
        f.picWbPlay->resize(f.picWbPlay->width(), RealMediaStrip);
        f.wbPlay.setTop(RealMediaStrip - f.wbPlay.Height() - RealMediaLift);
        f.frmBtns->resize(f.frmBtns->width(), RealMediaPanel);
    } else {
        f.picWbPlay->resize(f.picWbPlay->width(), ControlStrip);
        f.wbPlay.setTop(ControlStrip - f.wbPlay.Height());
        f.frmBtns->resize(f.frmBtns->width(), ControlStripPanel);
    }
    emit paneCompacted();
}

void Playback::cmdPlay_Click()
{
    m_songs.hideCommandBar();
    PlaySelectedRow();
}

void Playback::cmdManualURL_Click()
{
    MainForm& f = m_form;
    const QString address = f.txtLblPlaying->text();
    m_songs.clear();
    m_songs.AppendRow(typedAddressName(), address);
    f.net.chkNet();
    f.wbPlay.Navigate(f.addresses.play(f.state.myID, f.wbPlay.Width(), address, typedAddressName()));
    f.lblPlaying->setText(address);
    f.lblPlaying->adjustSize();
    emit songPlayed(typedAddressName(), address);
    updateNeighbours();
}

int Playback::playingRow() const
{
    const QString playing = m_form.lblPlaying->text();
    const int selected = m_songs.selected();
    if (selected >= 0 && m_songs.url(selected) == playing)
        return selected;
    return m_songs.rowOfUrl(playing);
}

bool Playback::hasNext(int playing) const
{
    return playing + 1 < m_songs.count();
}

bool Playback::canGoNext() const
{
    return hasNext(playingRow());
}

bool Playback::canGoPrevious() const
{
    return hasPrevious(playingRow());
}

void Playback::playNext()
{
    const int row = playingRow() + 1;
    if (row < m_songs.count())
        playRow(row);
}

void Playback::playPrevious()
{
    const int row = playingRow() - 1;
    if (row >= 0)
        playRow(row);
}

void Playback::playRow(int row)
{
    // As a double-click: the press hides the command bar and selects the row, then it plays.
    m_songs.hideCommandBar();
    m_songs.select(row);
    PlaySelectedRow();
}

void Playback::updateNeighbours()
{
    m_neighbourCheck.stop();
    const int playing = playingRow(); // looked for once: it may scan the whole list
    const bool next = hasNext(playing);
    const bool previous = hasPrevious(playing);
    if (next == m_canGoNext && previous == m_canGoPrevious)
        return;
    m_canGoNext = next;
    m_canGoPrevious = previous;
    emit neighboursChanged(next, previous);
}

void Playback::chkPlayAtOnce_Click()
{
    MainForm& f = m_form;
    if (f.chkPlayAtOnce->isChecked()) {
        f.chkPlayAtOnce->setIcon(f.imgGSpk->pixmap());
        f.chkPlayAtOnce->setToolTip(u"当前状态:立即播放"_s);
    } else {
        f.chkPlayAtOnce->setIcon(f.imgRSpk->pixmap());
        f.chkPlayAtOnce->setToolTip(u"当前状态:不立即播放"_s);
    }
    f.txtSN->setFocus();
}

void Playback::toggleTypedAddressBox()
{
    m_form.Frame2->setHidden(!m_form.Frame2->isHidden());
}

bool Playback::eventFilter(QObject* watched, QEvent* event)
{
    MainForm& f = m_form;
    const QEvent::Type type = event->type();
    if (watched == f.List1->viewport() && type == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            PlaySelectedRow();
    } else if (watched == f.lblPlaying && type == QEvent::MouseButtonDblClick) {
        toggleTypedAddressBox();
        return true;
    } else if (watched == f.txtLblPlaying && type == QEvent::MouseButtonDblClick) {
        f.Frame2->hide();
        return true;
    } else if (watched == f.txtLblPlaying && type == QEvent::FocusIn) {
        // The hint text goes away when the user comes to type an address.
        const QString text = f.txtLblPlaying->text();
        if (!text.isEmpty() && isGbkDoubleByte(text.at(0).unicode()))
            f.txtLblPlaying->clear();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tnk
