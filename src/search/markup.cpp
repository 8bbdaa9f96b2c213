#include "markup.h"

#include <QHash>
#include <QStringView>
#include <optional>
#include <vector>

namespace tnk {

// Positions here are 0-based. A scan position i finds the opening marker at p and the closing
// marker at q; both stay the first ones found for every later scan position up to min(p, q) as long
// as the text does not change, which lets the scans skip ahead without changing any result.

QString delSpans(const QString& text, const QString& open, const QString& close)
{
    QString out = text;
    if (open.isEmpty() || close.isEmpty())
        return out;
    const qsizetype n = out.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype p = out.indexOf(open, i);
        if (p < 0)
            break; // no opening marker from here on, and none appears while nothing is deleted
        const qsizetype q = out.indexOf(close, i);
        if (q < 0)
            break;
        if (q <= p) {
            // A stray closing marker before the opening one: nothing happens until the scan passes it.
            i = q + 1;
            continue;
        }
        out.remove(out.mid(p, q - p + close.size()));
        ++i;
    }
    return out;
}

namespace {

// Lengths of a text's pieces, in order, that only ever shrink: the length of the pieces before a
// piece and the piece at a position, each in logarithmic time (a Fenwick tree).
class PieceLengths
{
public:
    explicit PieceLengths(const std::vector<qsizetype>& lengths) : m_tree(lengths.size() + 1, 0)
    {
        for (size_t k = 1; k <= lengths.size(); ++k) {
            m_tree[k] += lengths[k - 1];
            const size_t up = k + (k & (~k + 1));
            if (up <= lengths.size())
                m_tree[up] += m_tree[k];
        }
        while (m_top * 2 <= lengths.size())
            m_top *= 2;
    }

    void add(size_t piece, qsizetype delta)
    {
        for (size_t k = piece + 1; k < m_tree.size(); k += k & (~k + 1))
            m_tree[k] += delta;
    }

    qsizetype before(size_t piece) const
    {
        qsizetype sum = 0;
        for (size_t k = piece; k > 0; k -= k & (~k + 1))
            sum += m_tree[k];
        return sum;
    }

    // The piece that holds position `pos`, and pos's offset in it; the piece count past the end.
    size_t at(qsizetype pos, qsizetype& offset) const
    {
        size_t k = 0;
        for (size_t step = m_top; step > 0; step /= 2) {
            if (k + step < m_tree.size() && m_tree[k + step] <= pos) {
                k += step;
                pos -= m_tree[k];
            }
        }
        offset = pos;
        return k;
    }

private:
    std::vector<qsizetype> m_tree;
    size_t m_top = 1;
};

// A text cut into tags and the text between them, with the places of each distinct tag text.
struct TagPieces
{
    struct Piece
    {
        qsizetype begin;
        qsizetype length;
        int tag; // which tag text; -1 for text between tags
    };
    std::vector<Piece> pieces;
    std::vector<std::vector<size_t>> copies; // the pieces of each tag text
};

// Empty when the markers do not alternate, opening first, or the text ends inside a tag.
std::optional<TagPieces> splitIntoTags(const QString& text, QChar open, QChar close)
{
    TagPieces split;
    QHash<QStringView, int> tagIds;
    qsizetype from = 0;
    qsizetype tagStart = -1;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c == open) {
            if (tagStart >= 0)
                return std::nullopt;
            if (k > from)
                split.pieces.push_back({from, k - from, -1});
            tagStart = k;
        } else if (c == close) {
            if (tagStart < 0)
                return std::nullopt;
            const QStringView tag = QStringView(text).mid(tagStart, k + 1 - tagStart);
            auto found = tagIds.constFind(tag);
            if (found == tagIds.constEnd()) {
                found = tagIds.insert(tag, int(split.copies.size()));
                split.copies.emplace_back();
            }
            const int id = found.value();
            split.copies[size_t(id)].push_back(split.pieces.size());
            split.pieces.push_back({tagStart, tag.size(), id});
            tagStart = -1;
            from = k + 1;
        }
    }
    if (tagStart >= 0)
        return std::nullopt;
    if (from < text.size())
        split.pieces.push_back({from, text.size() - from, -1});
    return split;
}

// delAllSpans for one-character markers on a text where they alternate, opening first, and the
// text ends outside a span: markup whose tags hold no "<" or ">". There a span is always one whole
// tag, and deleting every copy of it leaves the text alternating, so the passes can work on the
// list of tags and text pieces instead of the characters. Empty when the text does not qualify.
std::optional<QString> delAllTags(const QString& text, QChar open, QChar close)
{
    std::optional<TagPieces> split = splitIntoTags(text, open, close);
    if (!split)
        return std::nullopt;
    const std::vector<TagPieces::Piece>& pieces = split->pieces;
    const std::vector<std::vector<size_t>>& copies = split->copies;

    const size_t n = pieces.size();
    std::vector<qsizetype> lengths(n);
    // nextTag[k]: towards the first live tag at or after piece k (path-halving), n for none.
    std::vector<size_t> nextTag(n + 1);
    for (size_t k = 0; k < n; ++k) {
        lengths[k] = pieces[k].length;
        nextTag[k] = pieces[k].tag >= 0 ? k : k + 1;
    }
    nextTag[n] = n;
    const auto firstTagFrom = [&nextTag](size_t k) {
        while (nextTag[k] != k) {
            nextTag[k] = nextTag[nextTag[k]];
            k = nextTag[k];
        }
        return k;
    };
    PieceLengths at(lengths);
    std::vector<bool> dead(n, false);
    size_t lastTag = n;
    for (size_t k = n; k > 0; --k) {
        if (pieces[k - 1].tag >= 0) {
            lastTag = k - 1;
            break;
        }
    }

    const qsizetype passes = text.size();
    qsizetype testFrom = 0;
    for (qsizetype pass = 1; pass <= passes; ++pass) {
        while (lastTag < n && (dead[lastTag] || pieces[lastTag].tag < 0))
            lastTag = lastTag == 0 ? n : lastTag - 1;
        if (lastTag == n || at.before(lastTag) < testFrom)
            break; // no opening marker at or after the test position
        bool deleted = false;
        qsizetype i = 0;
        for (;;) {
            qsizetype offset = 0;
            const size_t piece = at.at(i, offset);
            if (piece >= n)
                break;
            if (pieces[piece].tag >= 0 && offset > 0) {
                i = at.before(piece) + pieces[piece].length; // inside a tag: on past its end
                continue;
            }
            const size_t tag = firstTagFrom(piece);
            if (tag >= n)
                break;
            for (const size_t copy : copies[size_t(pieces[tag].tag)]) {
                if (!dead[copy]) {
                    dead[copy] = true;
                    at.add(copy, -pieces[copy].length);
                    nextTag[copy] = copy + 1;
                }
            }
            deleted = true;
            ++i;
        }
        if (!deleted)
            break;
        testFrom = pass - 1;
    }

    QString out;
    out.reserve(text.size());
    for (size_t k = 0; k < n; ++k) {
        if (!dead[k])
            out += QStringView(text).mid(pieces[k].begin, pieces[k].length);
    }
    return out;
}

// delAllSpans where, besides that, no tag follows right on another: the first pass then reaches
// every tag at its start (the piece after a deleted tag is text) and deletes them all, and the
// second finds no opening marker. Cells of result pages are made so. Empty when the text does not
// qualify.
std::optional<QString> delSeparateTags(const QString& text, QChar open, QChar close)
{
    QString out(text.size(), Qt::Uninitialized);
    QChar* to = out.data();
    qsizetype kept = 0;
    bool inTag = false;
    const QChar* from = text.constData();
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = from[k];
        if (c == open) {
            if (inTag || (k > 0 && from[k - 1] == close))
                return std::nullopt;
            inTag = true;
        } else if (c == close) {
            if (!inTag)
                return std::nullopt;
            inTag = false;
        } else if (!inTag) {
            to[kept++] = c;
        }
    }
    if (inTag)
        return std::nullopt;
    out.truncate(kept);
    return out;
}

} // namespace

QString delAllSpans(const QString& text, const QString& open, const QString& close)
{
    if (!text.contains(open))
        return text; // what the first pass's test finds, without a copy
    if (open.size() == 1 && close.size() == 1 && open != close) {
        if (std::optional<QString> out = delSeparateTags(text, open.at(0), close.at(0)))
            return *std::move(out);
        if (std::optional<QString> out = delAllTags(text, open.at(0), close.at(0)))
            return *std::move(out);
    }
    QString out = text;
    const qsizetype passes = out.size();
    qsizetype testFrom = 0;
    for (qsizetype pass = 1; pass <= passes; ++pass) {
        if (out.indexOf(open, testFrom) < 0)
            return out;
        QString next = delSpans(out, open, close);
        // A pass that deletes nothing leaves the text for every later pass as well.
        if (next == out)
            return out;
        out = std::move(next);
        testFrom = pass - 1;
    }
    return out;
}

QString getLastBetween(const QString& text, const QString& open, const QString& close)
{
    if (open.isEmpty() || close.isEmpty())
        return QString();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // The closing marker found stays the first at or after the scan position until the position
    // passes it; only the last text found is cut out.
    qsizetype q = -1;
    qsizetype from = -1;
    qsizetype length = 0;
    while (i < n) {
        const qsizetype p = text.indexOf(open, i);
        if (p < 0)
            break;
        if (q < i) {
            q = text.indexOf(close, i);
            if (q < 0)
                break;
        }
        if (q > p) {
            from = p + open.size();
            length = q - from;
            i = p + 1;
        } else {
            i = q + 1;
        }
    }
    return from >= 0 && length > 0 ? text.mid(from, length) : QString();
}

} // namespace tnk
