#pragma once

#include <QFont>
#include <QFuture>
#include <QHash>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <optional>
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

    // Texts of plain rows about to be added: they are measured on a worker thread meanwhile, as
    // the style measures a row, and the list takes those sizes when it asks. Nothing is measured
    // ahead before the list has measured a row of its own in its font, nor where the style's
    // measure depends on the list widget. Returns whether the texts are taken, so that texts
    // given before the list could measure ahead may be given again.
    bool measureAhead(const QStringList& texts);
    // Returns once every text given to measureAhead so far is measured.
    void waitForMeasuring() { m_worker.waitForDone(); }

private:
    // Texts measured ahead, and their sizes once the worker is done.
    struct Batch
    {
        QStringList texts;
        QFuture<QList<QSize>> sizes;
    };

    QSize measure(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void takeMeasuredAhead(const QString& text) const;
    // Sizes are kept for one font and style: another drops them all.
    void useFont(const QFont& font, const QStyle* style) const;
    void forgetRows(int first, int last) const;

    // By text; a text measured ahead has an invalid size until its batch is taken in.
    mutable QHash<QString, QSize> m_sizes;
    // By row: a text-only row's size, or an invalid size while unknown.
    mutable std::vector<QSize> m_rowSizes;
    mutable QFont m_font;
    mutable const QStyle* m_style = nullptr;
    int m_changing = 0; // changes of the rows told of and not yet done
    // A plain row's style option in the current font, without its text, widget and index: what
    // a worker measures with. Unset until a row is measured, or when that measure would differ.
    mutable std::optional<QStyleOptionViewItem> m_plainRow;
    mutable const QStyle* m_plainStyle = nullptr;
    mutable std::vector<Batch> m_batches; // in the order the worker measures them
    // A thread of its own, so that the measuring starts at once and does not queue behind page
    // parses on the shared pool; it finishes its work before the style, which it uses, may go.
    QThreadPool m_worker;
};

} // namespace tnk
