// The lower-cased reading of a document: walks over every element read each element's content
// lower-cased, and the contents nest, so lower-casing each one again would cost the page times its
// depth. The document is lower-cased once and each element's content is a slice of it.
#include "htmldocument.h"

#include <QStringView>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// How many bytes of the word have bit 7 set, when no other bit is.
int byteFlags(quint64 highBits)
{
    return static_cast<int>(((highBits >> 7) * 0x0101010101010101ULL) >> 56);
}

// The UTF-16 units that the eight bytes of `w` decode to, from their place in a longer text:
// one for each byte but continuation bytes (10xxxxxx), and one more for each byte from 0xF0 up,
// the lead of a four-byte sequence, which starts a surrogate pair: as utf16Units counts them.
int utf16UnitsInWord(quint64 w)
{
    constexpr quint64 High = 0x8080808080808080ULL;
    if ((w & High) == 0)
        return 8;
    const quint64 continuation = w & ~(w << 1) & High;
    const quint64 fourByteLead = w & (w << 1) & (w << 2) & (w << 3) & High;
    return 8 - byteFlags(continuation) + byteFlags(fourByteLead);
}

// The UTF-16 units that `n` bytes of UTF-8 decode to, eight bytes at a time. The caller may read
// `readable` bytes from `p` (at least n).
qsizetype utf16UnitsIn(const unsigned char* p, qsizetype n, qsizetype readable)
{
    qsizetype units = 0;
    qsizetype k = 0;
    for (; k + 8 <= n; k += 8) {
        quint64 w = 0;
        std::memcpy(&w, p + k, sizeof w);
        units += utf16UnitsInWord(w);
    }
    const qsizetype rest = n - k;
    if (rest == 0)
        return units;
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && k + 8 <= readable) {
        // The bytes past the end read as ASCII and are taken off again.
        quint64 w = 0;
        std::memcpy(&w, p + k, sizeof w);
        w &= (quint64(1) << (8 * rest)) - 1;
        return units + utf16UnitsInWord(w) - (8 - rest);
    }
    for (; k < n; ++k)
        units += utf16Units(p[k]);
    return units;
}

#ifdef __SSE2__
// Sixteen ASCII bytes lower-cased into `to`, the common case, in one go; false, with nothing
// written, when one of them is not ASCII. "A" to "Z" are the bytes that stay below -128 + 26 once
// shifted by 128 - "A".
inline bool lowerAscii16(const unsigned char* from, char16_t* to)
{
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (_mm_movemask_epi8(bytes) != 0)
        return false;
    const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(128 - 'A')));
    const __m128i upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
    bytes = _mm_add_epi8(bytes, _mm_and_si128(upper, _mm_set1_epi8(32)));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
    return true;
}
#endif

// Eight ASCII bytes lower-cased into `to` in one go; false, with nothing written, when one of them
// is not ASCII.
inline bool lowerAscii8(const unsigned char* from, char16_t* to)
{
    quint64 w = 0;
    std::memcpy(&w, from, sizeof w);
    if ((w & 0x8080808080808080ULL) != 0)
        return false;
    for (qsizetype k = 0; k < 8; ++k) {
        const unsigned char c = from[k];
        to[k] = char16_t(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
    return true;
}

// The character of the two- or three-byte sequence at from[b], b moved past it; 0 for anything
// else (broken, overlong, a surrogate, four bytes: those need surrogates and are rare).
inline char32_t twoOrThreeByteCharacter(const unsigned char* from, qsizetype n, qsizetype& b)
{
    const unsigned char c = from[b];
    if ((c & 0xE0) == 0xC0 && b + 1 < n && (from[b + 1] & 0xC0) == 0x80) {
        const char32_t code = char32_t(c & 0x1F) << 6 | (from[b + 1] & 0x3F);
        b += 2;
        return code < 0x80 ? 0 : code;
    }
    if ((c & 0xF0) == 0xE0 && b + 2 < n && (from[b + 1] & 0xC0) == 0x80 && (from[b + 2] & 0xC0) == 0x80) {
        const char32_t code =
            char32_t(c & 0x0F) << 12 | char32_t(from[b + 1] & 0x3F) << 6 | (from[b + 2] & 0x3F);
        b += 3;
        return code < 0x800 || QChar::isSurrogate(code) ? 0 : code;
    }
    return 0;
}

// QString::fromUtf8(utf8).toLower() in one pass, for what pages are made of: ASCII, and
// characters without case (Chinese). Empty at the first character with a case or a broken
// sequence: those are left to Qt's own rules.
std::optional<QString> lowerCasedUtf8(const QByteArray& utf8)
{
    const qsizetype n = utf8.size();
    QString lower(n, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(lower.data());
    const auto* from = reinterpret_cast<const unsigned char*>(utf8.constData());
    qsizetype units = 0;
    for (qsizetype b = 0; b < n;) {
#ifdef __SSE2__
        if (b + 16 <= n && lowerAscii16(from + b, to + units)) {
            units += 16;
            b += 16;
            continue;
        }
#endif
        if (b + 8 <= n && lowerAscii8(from + b, to + units)) {
            units += 8;
            b += 8;
            continue;
        }
        const unsigned char c = from[b];
        if (c < 0x80) {
            to[units++] = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : char16_t(c);
            ++b;
            continue;
        }
        const char32_t code = twoOrThreeByteCharacter(from, n, b);
        if (code == 0)
            return std::nullopt;
        // CJK punctuation, kana and ideographs (U+3000 to U+9FFF) have no case.
        if ((code < 0x3000 || code > 0x9FFF) && (code == 0x130 || QChar::toLower(code) != code))
            return std::nullopt;
        to[units++] = char16_t(code);
    }
    lower.truncate(units);
    return lower;
}

} // namespace

constexpr qsizetype SharedSliceUnits = 4096;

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
        const qsizetype mark = byte - byte % Stride;
        const auto* data = reinterpret_cast<const unsigned char*>(markup.constData());
        return unitsAt[static_cast<size_t>(byte / Stride)] +
               utf16UnitsIn(data + mark, byte - mark, markup.size() - mark);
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
        const qsizetype n = m_markup.size();
        made->unitsAt.reserve(static_cast<size_t>(n / Lowered::Stride + 1));
        qsizetype units = 0;
        for (qsizetype b = 0; b <= n; b += Lowered::Stride) {
            made->unitsAt.push_back(units);
            units += utf16UnitsIn(data + b, std::min(Lowered::Stride, n - b), n - b);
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
    if (end - begin < SharedSliceUnits)
        return m_lowered->text.mid(begin, end - begin);
    // A large content (the cell that holds a whole results table) shares the lower-cased
    // document's memory instead of copying it.
    QString::DataPointer slice = m_lowered->text.data_ptr();
    slice.ptr += begin;
    slice.size = end - begin;
    return QString(std::move(slice));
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
