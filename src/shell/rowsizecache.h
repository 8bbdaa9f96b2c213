#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

namespace tnk {

// Draws a list's rows as usual and measures each row's text once. A list view lays all its rows
// out again after every change and asks each row its size; measuring means shaping the text, so
// a list filled a page at a time would measure its early rows again and again. Sizes are kept by
// text, for the font they were measured in, and dropped when the list is emptied.
class RowSizeCache : public QStyledItemDelegate
{
public:
    // Draws and measures the rows of `list`, a list view, and lives as its child.
    explicit RowSizeCache(QAbstractItemView& list);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    mutable QHash<QString, QSize> m_sizes;
    mutable QFont m_font;
};

} // namespace tnk
