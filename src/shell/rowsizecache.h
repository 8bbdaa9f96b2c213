#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <vector>

namespace tnk {

// Draws a list's rows as usual and measures each row's text once. A list view lays all its rows
// out again after every change and asks each row its size; measuring means shaping the text, so
// a list filled a page at a time would measure its early rows again and again. Sizes are kept by
// text, for the font they were measured in, and dropped when the list is emptied; each row also
// keeps its own until it changes, so a layout of rows already measured reads no row's data.
class RowSizeCache : public QStyledItemDelegate
{
public:
    // Draws and measures the rows of `list`, a list view, and lives as its child.
    explicit RowSizeCache(QAbstractItemView& list);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void useFont(const QFont& font) const;
    void forgetRows(int first, int last) const;

    mutable QHash<QString, QSize> m_sizes;
    // By row: a text-only row's size, or an invalid size while unknown.
    mutable std::vector<QSize> m_rowSizes;
    mutable QFont m_font;
    int m_changing = 0; // changes of the rows told of and not yet done
};

} // namespace tnk
