#include "rowsizecache.h"

#include <QAbstractItemView>

namespace tnk {

RowSizeCache::RowSizeCache(QAbstractItemView& list) : QStyledItemDelegate(&list)
{
    list.setItemDelegate(this);
    // A cleared list is reset; rows taken out one by one leave sizes that are right for their
    // text still, and the whole set goes with the next clearing.
    connect(list.model(), &QAbstractItemModel::modelReset, this, [this] { m_sizes.clear(); });
}

QSize RowSizeCache::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows with more than a text in the list's font are measured as usual.
    for (const int role : {Qt::SizeHintRole, Qt::DecorationRole, Qt::FontRole, Qt::CheckStateRole}) {
        if (index.data(role).isValid())
            return QStyledItemDelegate::sizeHint(option, index);
    }
    if (option.font != m_font) {
        m_sizes.clear();
        m_font = option.font;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    auto found = m_sizes.constFind(text);
    if (found == m_sizes.constEnd())
        found = m_sizes.insert(text, QStyledItemDelegate::sizeHint(option, index));
    return found.value();
}

} // namespace tnk
