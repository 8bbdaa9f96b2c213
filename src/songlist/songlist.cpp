#include "songlist.h"

#include "lyrickey.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "shell/mainform.h"
#include "shell/rowsizecache.h"
#include "shell/textutil.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

QColor vbColour(int bgr)
{
    return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
}

} // namespace

SongList::SongList(MainForm& form) : m_form(form)
{
    QListWidget* list = m_form.List1;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The handling follows the highlight, not Qt's current row: focus coming in with Tab makes a row
    // current without selecting it. A click on the row already selected runs it again.
    connect(list, &QListWidget::itemSelectionChanged, this, &SongList::onRowChosen);
    connect(list, &QListWidget::itemClicked, this, &SongList::onRowChosen);
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    connect(m_form.cmdFindUrl, &QPushButton::clicked, this, [this] {
        LocatePlayingRow();
        hideCommandBar();
    });
    connectStatusLabels();
    setColour(Gray);
}

int SongList::count() const
{
    return m_form.List1->count();
}

QString SongList::title(int row) const
{
    const QListWidgetItem* item = m_form.List1->item(row);
    return item ? item->text() : QString();
}

QString SongList::url(int row) const
{
    return row >= 0 && row < MainState::SongSlots ? m_form.state.arrSongUrl.at(row) : QString();
}

int SongList::rowOfUrl(const QString& address) const
{
    // Compared in place: the list is looked through after every page of a search.
    const QVector<QString>& urls = m_form.state.arrSongUrl;
    const int rows = std::min(count(), int(urls.size()));
    for (int row = 0; row < rows; ++row) {
        if (urls.at(row) == address)
            return row;
    }
    return -1;
}

int SongList::selected() const
{
    const QList<QListWidgetItem*> rows = m_form.List1->selectedItems();
    return rows.isEmpty() ? -1 : m_form.List1->row(rows.first());
}

bool SongList::list1OK() const
{
    return count() > 0 && selected() >= 0;
}

void SongList::setColour(int colour)
{
    m_colour = colour;
    QPalette palette = m_form.List1->palette();
    if (palette.color(QPalette::Text) == vbColour(colour))
        return; // a search sets it for every row; a palette change costs a style pass
    palette.setColor(QPalette::Text, vbColour(colour));
    m_form.List1->setPalette(palette);
}

bool SongList::AppendRow(const QString& title, const QString& url)
{
    // The address slots end at index 700: a full list takes no further row.
    const int row = count();
    if (row >= MainState::SongSlots)
        return false;
    m_form.List1->addItem(title);
    m_form.state.arrSongUrl[row] = url;
    return true;
}

int SongList::AppendRows(const QStringList& titles, const QStringList& urls)
{
    const int first = count();
    const int added =
        int(std::min(titles.size(), std::min(urls.size(), qsizetype(MainState::SongSlots - first))));
    if (added <= 0)
        return 0;
    m_form.List1->addItems(added == titles.size() ? titles : titles.first(added));
    for (int i = 0; i < added; ++i)
        m_form.state.arrSongUrl[first + i] = urls.at(i);
    return added;
}

bool SongList::measureAhead(const QStringList& titles)
{
    auto* sizes = dynamic_cast<RowSizeCache*>(m_form.List1->itemDelegate());
    return sizes && sizes->measureAhead(titles);
}

void SongList::clear()
{
    const QSignalBlocker quiet(m_form.List1);
    m_form.List1->clear();
    m_form.List1->setCurrentRow(-1);
}

void SongList::RemoveRow(int k)
{
    const int rows = count();
    if (k < 0 || k >= rows)
        return;
    QVector<QString>& urls = m_form.state.arrSongUrl;
    for (int i = k; i <= rows - 2; ++i)
        urls[i] = urls.at(i + 1);
    QListWidget* list = m_form.List1;
    // Qt moves a removed current row to a neighbour and, in single selection, selects it: the
    // current row goes first, so that nothing but the removed row changes.
    if (list->currentRow() == k)
        list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    delete list->takeItem(k);
}

void SongList::select(int row)
{
    if (row < 0 || row >= count())
        return;
    {
        const QSignalBlocker quiet(m_form.List1);
        m_form.List1->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
    // Once, whether or not the row was selected before.
    onSelectionChanged();
}

void SongList::onRowChosen()
{
    // Losing the selection (a removed row) is no choice of a row.
    if (selected() >= 0)
        onSelectionChanged();
}

void SongList::onSelectionChanged()
{
    MainForm& f = m_form;
    if (list1OK()) {
        const int row = selected();
        f.Label2->setText(url(row));
        f.Label2->adjustSize();
        const QString key = DeriveLyricKey(title(row), f.txtSN->currentText());
        f.txtLyricKey->setCurrentText(trimBlanks(key));
        f.List1->setToolTip(key);
    }
    f.txtSN->setToolTip(u"按F1键以 \""_s % f.txtLyricKey->currentText() % u"\" 为关键字搜索歌词"_s);
    if (!f.Frame2->isHidden())
        f.Frame2->hide();
}

void SongList::LocatePlayingRow()
{
    const QString& key = m_form.state.nowPlayingKey;
    if (key.isEmpty() || count() == 0 || !key.contains(u','))
        return;
    const QString playedColour = key.split(u',').at(1);
    bool numeric = false;
    const long long played = playedColour.trimmed().toLongLong(&numeric);
    const bool sameAsShown = numeric && played == m_colour;
    const bool green = numeric && played == Green;
    if (!sameAsShown && !green)
        emit historyRequested();

    const int row = rowOfUrl(m_form.lblPlaying->text());
    if (row >= 0)
        select(row);
}

void SongList::onMousePressed(Qt::MouseButton button, int x, int y, bool selectionBeforePress)
{
    if (!selectionBeforePress) {
        LocatePlayingRow();
        return;
    }
    if (button != Qt::RightButton) {
        hideCommandBar();
        return;
    }
    // The placement rule works in twips of the list.
    int left = x * 15 - 150;
    int top = y * 15 + 570;
    if (top > 2200)
        top = 2200;
    if (left > 3500)
        left = 3350;
    m_form.picBtnBar->move(left / 15, top / 15);
    m_form.picBtnBar->show();
    m_form.picBtnBar->raise();
}

void SongList::hideCommandBar()
{
    m_form.picBtnBar->hide();
}

void SongList::connectStatusLabels()
{
    MainForm& f = m_form;
    for (QLabel* label : {f.Label1, f.Label2, f.Label3})
        label->installEventFilter(this);
    f.Label1->setMouseTracking(true);
}

// Qt drops the highlight when the empty area under the rows is pressed. The list keeps its row
// then: a row stays selected until another is chosen, the row is removed or the list is cleared.
// So a press there goes no further than the command bar's handling, nor do the events it starts.
bool SongList::viewportMouse(const QMouseEvent& mouse)
{
    const QPoint at = mouse.position().toPoint();
    const bool offRows = !m_form.List1->indexAt(at).isValid();
    switch (mouse.type()) {
    case QEvent::MouseButtonPress:
        onMousePressed(mouse.button(), at.x(), at.y(), list1OK());
        m_pressOffRows = offRows;
        // A right click leaves the selection as it was; the bar acts on the row selected before.
        return offRows || mouse.button() == Qt::RightButton;
    case QEvent::MouseButtonDblClick:
        m_pressOffRows = offRows;
        return offRows;
    case QEvent::MouseButtonRelease:
        return std::exchange(m_pressOffRows, false);
    default:
        return m_pressOffRows && mouse.buttons() != Qt::NoButton;
    }
}

bool SongList::eventFilter(QObject* watched, QEvent* event)
{
    MainForm& f = m_form;
    const QEvent::Type type = event->type();
    if (watched == f.List1->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove))
        return viewportMouse(*static_cast<QMouseEvent*>(event));
    if (watched == f.List1 && type == QEvent::KeyPress) {
        hideCommandBar();
        return false;
    }
    if (watched == f.Label1 && type == QEvent::MouseMove) {
        LocatePlayingRow();
    } else if (watched == f.Label1 && type == QEvent::MouseButtonDblClick) {
        f.platform.dialogs.MsgBox(u"本歌曲的URL已被复制到剪贴板"_s, Dialogs::Buttons::Ok, u"复制歌曲URL"_s);
        f.platform.clipboard.setText(f.lblPlaying->text());
        return true;
    } else if (watched == f.Label2 && type == QEvent::MouseButtonDblClick) {
        f.Frame2->setVisible(f.Frame2->isHidden());
        f.platform.clipboard.setText(f.Label2->text());
        return true;
    } else if (watched == f.Label3 && type == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && mouse->modifiers() == Qt::AltModifier) {
            f.lblPlaying->show();
            f.Label1->show();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tnk
