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

// The passes of delAllTags over the pieces of one text: which tags are deleted so far, where each
// piece now begins, and the next tag still there after any piece.
class TagDeletion
{
public:
    explicit TagDeletion(const TagPieces& split)
        : m_pieces(split.pieces), m_copies(split.copies), m_n(m_pieces.size()), m_nextTag(m_n + 1),
          m_at(lengthsOf(m_pieces)), m_dead(m_n, false), m_lastTag(m_n)
    {
        for (size_t k = 0; k < m_n; ++k)
            m_nextTag[k] = m_pieces[k].tag >= 0 ? k : k + 1;
        m_nextTag[m_n] = m_n;
        for (size_t k = m_n; k > 0; --k) {
            if (m_pieces[k - 1].tag >= 0) {
                m_lastTag = k - 1;
                break;
            }
        }
    }

    // One pass of the scan from the text's start; false when it deleted nothing, or when no
    // opening marker is left at or after `testFrom`, the position where the last pass began to
    // matter.
    bool pass(qsizetype testFrom)
    {
        while (m_lastTag < m_n && (m_dead[m_lastTag] || m_pieces[m_lastTag].tag < 0))
            m_lastTag = m_lastTag == 0 ? m_n : m_lastTag - 1;
        if (m_lastTag == m_n || m_at.before(m_lastTag) < testFrom)
            return false;
        bool deleted = false;
        qsizetype i = 0;
        for (;;) {
            qsizetype offset = 0;
            const size_t piece = m_at.at(i, offset);
            if (piece >= m_n)
                break;
            if (m_pieces[piece].tag >= 0 && offset > 0) {
                i = m_at.before(piece) + m_pieces[piece].length; // inside a tag: on past its end
                continue;
            }
            const size_t tag = firstTagFrom(piece);
            if (tag >= m_n)
                break;
            deleteEveryCopy(tag);
            deleted = true;
            ++i;
        }
        return deleted;
    }

    // What is left of `text`, the text the pieces were cut from.
    QString remaining(const QString& text) const
    {
        QString out;
        out.reserve(text.size());
        for (size_t k = 0; k < m_n; ++k) {
            if (!m_dead[k])
                out += QStringView(text).mid(m_pieces[k].begin, m_pieces[k].length);
        }
        return out;
    }

private:
    static std::vector<qsizetype> lengthsOf(const std::vector<TagPieces::Piece>& pieces)
    {
        std::vector<qsizetype> lengths;
        lengths.reserve(pieces.size());
        for (const TagPieces::Piece& piece : pieces)
            lengths.push_back(piece.length);
        return lengths;
    }

    // The first tag still there at or after piece k, m_n for none (path-halving on m_nextTag).
    size_t firstTagFrom(size_t k)
    {
        while (m_nextTag[k] != k) {
            m_nextTag[k] = m_nextTag[m_nextTag[k]];
            k = m_nextTag[k];
        }
        return k;
    }

    // The replace deletes every copy of the tag's text at once.
    void deleteEveryCopy(size_t tag)
    {
        for (const size_t copy : m_copies[size_t(m_pieces[tag].tag)]) {
            if (!m_dead[copy]) {
                m_dead[copy] = true;
                m_at.add(copy, -m_pieces[copy].length);
                m_nextTag[copy] = copy + 1;
            }
        }
    }

    const std::vector<TagPieces::Piece>& m_pieces;
    const std::vector<std::vector<size_t>>& m_copies;
    const size_t m_n;
    std::vector<size_t> m_nextTag; // towards the first live tag at or after piece k
    PieceLengths m_at;
    std::vector<bool> m_dead;
    size_t m_lastTag; // the last live tag, m_n for none
};

// delAllSpans for one-character markers on a text where they alternate, opening first, and the
// text ends outside a span: markup whose tags hold no "<" or ">". There a span is always one whole
// tag, and deleting every copy of it leaves the text alternating, so the passes can work on the
// list of tags and text pieces instead of the characters. Empty when the text does not qualify.
std::optional<QString> delAllTags(const QString& text, QChar open, QChar close)
{
    const std::optional<TagPieces> split = splitIntoTags(text, open, close);
    if (!split)
        return std::nullopt;
    TagDeletion deletion(*split);
    qsizetype testFrom = 0;
    for (qsizetype pass = 1; pass <= text.size(); ++pass) {
        if (!deletion.pass(testFrom))
            break;
        testFrom = pass - 1;
    }
    return deletion.remaining(text);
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
