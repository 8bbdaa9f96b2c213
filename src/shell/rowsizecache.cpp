#include "rowsizecache.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>

namespace tnk {

RowSizeCache::RowSizeCache(QAbstractItemView& list) : QStyledItemDelegate(&list)
{
    list.setItemDelegate(this);
    m_worker.setMaxThreadCount(1);
    const QAbstractItemModel* model = list.model();
    m_rowSizes.assign(size_t(model->rowCount()), QSize());
    // A cleared list is reset; rows taken out one by one leave sizes that are right for their
    // text still, and the whole set goes with the next clearing.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { m_sizes.clear(); });
    // The sizes by row follow the rows as they come, go and move. While rows change, someone told
    // of the change first may ask a size: rows are then measured by their text alone.
    const auto changing = [this] {
        ++m_changing;
    };
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, changing);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, changing);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, changing);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                m_changing = std::max(0, m_changing - 1);
                if (!parent.isValid() && size_t(first) <= m_rowSizes.size())
                    m_rowSizes.insert(m_rowSizes.begin() + first, size_t(last - first + 1), QSize());
            });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                m_changing = std::max(0, m_changing - 1);
                if (!parent.isValid())
                    forgetRows(first, last);
            });
    const auto changed = [this, model] {
        m_changing = std::max(0, m_changing - 1);
        m_rowSizes.assign(size_t(model->rowCount()), QSize());
    };
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                for (int row = topLeft.row(); row <= bottomRight.row() && size_t(row) < m_rowSizes.size();
                     ++row)
                    m_rowSizes[size_t(row)] = QSize();
            });
}

void RowSizeCache::forgetRows(int first, int last) const
{
    if (size_t(first) >= m_rowSizes.size())
        return;
    const size_t end = std::min(m_rowSizes.size(), size_t(last) + 1);
    m_rowSizes.erase(m_rowSizes.begin() + first, m_rowSizes.begin() + qsizetype(end));
}

void RowSizeCache::useFont(const QFont& font, const QStyle* style) const
{
    if (font == m_font && style == m_style)
        return;
    m_sizes.clear();
    std::fill(m_rowSizes.begin(), m_rowSizes.end(), QSize());
    m_font = font;
    m_style = style;
    m_plainRow.reset();
    for (Batch& batch : m_batches)
        batch.sizes.waitForFinished();
    m_batches.clear();
}

QSize RowSizeCache::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    useFont(option.font, option.widget ? option.widget->style() : QApplication::style());
    const size_t row = size_t(index.row());
    const bool byRow =
        m_changing == 0 && !index.parent().isValid() && index.column() == 0 && row < m_rowSizes.size();
    if (byRow && m_rowSizes[row].isValid())
        return m_rowSizes[row];
    // Rows with more than a text in the list's font are measured as usual.
    for (const int role : {Qt::SizeHintRole, Qt::DecorationRole, Qt::FontRole, Qt::CheckStateRole}) {
        if (index.data(role).isValid())
            return QStyledItemDelegate::sizeHint(option, index);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    auto found = m_sizes.constFind(text);
    if (found == m_sizes.constEnd() || !found->isValid()) {
        takeMeasuredAhead(text);
        found = m_sizes.constFind(text);
    }
    if (found == m_sizes.constEnd() || !found->isValid())
        found = m_sizes.insert(text, measure(option, index));
    if (byRow)
        m_rowSizes[row] = found.value();
    return found.value();
}

} // namespace tnk

namespace tnk {

namespace {

QList<QSize> measureTexts(const QStyle* style, QStyleOptionViewItem option, const QStringList& texts)
{
    QList<QSize> sizes;
    sizes.reserve(texts.size());
    for (const QString& text : texts) {
        option.text = text;
        sizes.append(style->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), nullptr));
    }
    return sizes;
}

} // namespace

QSize RowSizeCache::measure(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As the base class measures, keeping the option for measuring ahead.
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), widget);
    if (!m_plainRow) {
        // Measured ahead without the widget: only where that gives the same size.
        QStyleOptionViewItem plain = row;
        plain.widget = nullptr;
        plain.styleObject = nullptr;
        plain.index = QModelIndex();
        if (style->sizeFromContents(QStyle::CT_ItemViewItem, &plain, QSize(), nullptr) == size) {
            m_plainRow = plain;
            m_plainStyle = style;
        }
    }
    return size;
}

bool RowSizeCache::measureAhead(const QStringList& texts)
{
    if (texts.isEmpty())
        return true;
    if (!m_plainRow)
        return false;
    // Batches done are taken in, so that they never pile up.
    takeMeasuredAhead(QString());
    const qsizetype room = m_sizes.size() + texts.size();
    if (m_sizes.capacity() < room)
        m_sizes.reserve(2 * room); // grown ahead: a list fills a page at a time
    QStringList unknown;
    for (const QString& text : texts) {
        // A text not known yet is entered with an invalid size while it is measured.
        const qsizetype known = m_sizes.size();
        m_sizes[text];
        if (m_sizes.size() != known)
            unknown.append(text);
    }
    if (unknown.isEmpty())
        return true;
    m_batches.push_back(
        {unknown, QtConcurrent::run(&m_worker, &measureTexts, m_plainStyle, *m_plainRow, unknown)});
    return true;
}

void RowSizeCache::takeMeasuredAhead(const QString& text) const
{
    // Batches are measured in the order given. Those done are taken in; while `text` is still
    // being measured, so are the batches up to its own. A batch still to run when it is waited
    // for runs here: the wait is never longer than measuring on this thread.
    while (!m_batches.empty()) {
        const Batch& batch = m_batches.front();
        if (!batch.sizes.isFinished()) {
            const auto found = text.isEmpty() ? m_sizes.constEnd() : m_sizes.constFind(text);
            if (found == m_sizes.constEnd() || found->isValid())
                return;
        }
        const QList<QSize> sizes = batch.sizes.result();
        for (qsizetype i = 0; i < batch.texts.size(); ++i)
            m_sizes.insert(batch.texts.at(i), sizes.at(i));
        m_batches.erase(m_batches.begin());
    }
}

} // namespace tnk
