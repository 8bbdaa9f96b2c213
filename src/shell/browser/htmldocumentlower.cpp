// The lower-cased reading of a document: walks over every element read each element's content
// lower-cased, and the contents nest, so lower-casing each one again would cost the page times its
// depth. The document is lower-cased once and each element's content is a slice of it.
#include "htmldocument.h"

#include <QStringView>
#include <algorithm>
#include <optional>

namespace tnk {

namespace {

// UTF-16 units that the UTF-8 byte adds when decoded: continuation bytes add none, the lead
// byte of a four-byte sequence a surrogate pair.
int utf16Units(unsigned char byte)
{
    if ((byte & 0xC0) == 0x80)
        return 0;
    return byte >= 0xF0 ? 2 : 1;
}

// QString::fromUtf8(utf8).toLower() in one pass, for what pages are made of: ASCII, and
// characters without case (Chinese). Empty at the first character with a case or a broken
// sequence: those are left to Qt's own rules.
std::optional<QString> lowerCasedUtf8(const QByteArray& utf8)
{
    QString lower(utf8.size(), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(lower.data());
    const auto* from = reinterpret_cast<const unsigned char*>(utf8.constData());
    const qsizetype n = utf8.size();
    qsizetype units = 0;
    for (qsizetype b = 0; b < n;) {
        const unsigned char c = from[b];
        if (c < 0x80) {
            to[units++] = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : char16_t(c);
            ++b;
            continue;
        }
        // Two- and three-byte sequences only: four-byte ones need surrogates and are rare.
        char32_t code = 0;
        if ((c & 0xE0) == 0xC0 && b + 1 < n && (from[b + 1] & 0xC0) == 0x80) {
            code = char32_t(c & 0x1F) << 6 | (from[b + 1] & 0x3F);
            b += 2;
            if (code < 0x80)
                return std::nullopt;
        } else if ((c & 0xF0) == 0xE0 && b + 2 < n && (from[b + 1] & 0xC0) == 0x80 &&
                   (from[b + 2] & 0xC0) == 0x80) {
            code = char32_t(c & 0x0F) << 12 | char32_t(from[b + 1] & 0x3F) << 6 | (from[b + 2] & 0x3F);
            b += 3;
            if (code < 0x800 || QChar::isSurrogate(code))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (code == 0x130 || QChar::toLower(code) != code)
            return std::nullopt;
        to[units++] = char16_t(code);
    }
    lower.truncate(units);
    return lower;
}

} // namespace

struct HtmlDocument::Lowered
{
    static constexpr qsizetype Stride = 32;

    QString text;
    // False when a character lower-cases to more units (U+0130): then slices of `text` are not
    // the elements' contents and every element is lower-cased on its own.
    bool aligned = false;
    // UTF-16 offset of every Stride-th byte of the markup.
    std::vector<qsizetype> unitsAt;

    struct Occurrences
    {
        QString text;
        std::vector<qsizetype> starts;
    };
    mutable std::vector<Occurrences> found;

    qsizetype unitOffset(const QByteArray& markup, qsizetype byte) const
    {
        qsizetype units = unitsAt[static_cast<size_t>(byte / Stride)];
        const auto* data = reinterpret_cast<const unsigned char*>(markup.constData());
        for (qsizetype b = byte - byte % Stride; b < byte; ++b)
            units += utf16Units(data[b]);
        return units;
    }

    // Every place `needle` starts in `text`, overlapping ones too, found once per needle.
    const std::vector<qsizetype>& starts(const QString& needle) const
    {
        for (const Occurrences& o : found) {
            if (o.text == needle)
                return o.starts;
        }
        Occurrences o{needle, {}};
        for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1))
            o.starts.push_back(at);
        found.push_back(std::move(o));
        return found.back().starts;
    }
};

const HtmlDocument::Lowered& HtmlDocument::lowered() const
{
    if (m_lowered)
        return *m_lowered;
    auto made = std::make_shared<Lowered>();
    if (std::optional<QString> lower = lowerCasedUtf8(m_markup)) {
        made->text = *std::move(lower);
        made->aligned = true;
    } else {
        const QString original = decodeMarkup(m_markup.constData(), m_markup.size());
        made->text = original.toLower();
        made->aligned = made->text.size() == original.size();
    }
    if (made->aligned) {
        const auto* data = reinterpret_cast<const unsigned char*>(m_markup.constData());
        made->unitsAt.reserve(static_cast<size_t>(m_markup.size() / Lowered::Stride + 1));
        qsizetype units = 0;
        for (qsizetype b = 0; b <= m_markup.size(); ++b) {
            if (b % Lowered::Stride == 0)
                made->unitsAt.push_back(units);
            if (b < m_markup.size())
                units += utf16Units(data[b]);
        }
    }
    m_lowered = std::move(made);
    return *m_lowered;
}

bool HtmlDocument::loweredRange(int index, qsizetype& begin, qsizetype& end) const
{
    const Lowered& l = lowered();
    if (!l.aligned)
        return false;
    const Element& e = m_elements[static_cast<size_t>(index)];
    begin = l.unitOffset(m_markup, e.begin);
    end = l.unitOffset(m_markup, e.end);
    return true;
}

QString HtmlDocument::lowerInnerHTML(int index) const
{
    if (index < 0 || index >= elementCount())
        return {};
    qsizetype begin = 0;
    qsizetype end = 0;
    if (!loweredRange(index, begin, end))
        return innerHTML(index).toLower();
    return m_lowered->text.mid(begin, end - begin);
}

bool HtmlDocument::lowerInnerHTMLContains(int index, const QString& text) const
{
    qsizetype begin = 0;
    qsizetype end = 0;
    if (index < 0 || index >= elementCount() || !loweredRange(index, begin, end))
        return containsBetweenBlanks(lowerInnerHTML(index), text);
    const QString& doc = m_lowered->text;
    while (begin < end && doc.at(begin) == u' ')
        ++begin;
    while (end > begin && doc.at(end - 1) == u' ')
        --end;
    if (text.isEmpty())
        return true;
    const std::vector<qsizetype>& starts = m_lowered->starts(text);
    const auto first = std::lower_bound(starts.begin(), starts.end(), begin);
    return first != starts.end() && *first + text.size() <= end;
}

bool containsBetweenBlanks(QStringView content, QStringView text)
{
    while (content.startsWith(u' '))
        content = content.mid(1);
    while (content.endsWith(u' '))
        content.chop(1);
    return content.contains(text);
}

} // namespace tnk
