/*
 * Turns fetched page bytes into text by choosing a converter the way a browser does: a byte order
 * mark, then the Content-Type charset, then a <meta> found by prescanning the markup, then
 * detection from the bytes. Every declared label goes through converterForLabel, which checks the
 * browser label table first and then ICU's IANA and MIME alias names. The prescan walks the start
 * of the page, skipping comments, tags and text-only elements, and reads a <meta>'s attributes
 * with nextAttribute. Decoding uses Qt for UTF-8 and ICU converters for everything else, and it
 * falls back to reading the bytes as UTF-8 when a converter can't be opened or fails.
 */
#include "pagedecoding.h"

#include <QList>
#include <algorithm>
#include <cstring>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

namespace tnk {

namespace {

// The HTML whitespace set: tab, LF, FF, CR and space, with no vertical tab.
bool isSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// ASCII-only lowering, so bytes inside multibyte characters pass through unchanged whatever the
// locale.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// lowerText must already be lowercase. The match fails when the text would run past the end, so
// "<META" at the last three bytes is no match.
bool startsWithLower(const QByteArray& bytes, qsizetype pos, const char* lowerText)
{
    const auto n = static_cast<qsizetype>(std::strlen(lowerText));
    if (pos + n > bytes.size())
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if (lower(bytes[pos + i]) != lowerText[i])
            return false;
    }
    return true;
}

QByteArray trimmedLower(const QByteArray& label)
{
    return label.trimmed().toLower();
}

// One converter name and every label that maps to it.
struct LabelGroup
{
    const char* converter;
    std::initializer_list<const char*> labels;
};

// The labels browsers accept for the encodings a page here is likely to use. Labels not listed
// are handed to the converter library as they are.
const LabelGroup kLabelGroups[] = {
    {"UTF-8", {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"}},
    // GBK's decoder in a browser is GB18030's; GB18030 is byte-identical for every GBK character.
    {"GB18030",
     {"gbk", "gb2312", "gb_2312", "gb_2312-80", "chinese", "csgb2312", "csiso58gb231280", "iso-ir-58",
      "x-gbk", "gb18030", "cp936", "windows-936", "ms936"}},
    {"Big5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"windows-31j", {"shift_jis", "csshiftjis", "ms932", "ms_kanji", "sjis", "windows-31j", "x-sjis"}},
    {"EUC-JP", {"euc-jp", "cseucpkdfmtjapanese", "x-euc-jp"}},
    {"windows-949",
     {"euc-kr", "cseuckr", "csksc56011987", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
      "ksc5601", "ksc_5601", "windows-949"}},
    {"windows-1252",
     {"iso-8859-1", "latin1", "l1", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "ascii",
      "us-ascii", "ansi_x3.4-1968", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-ir-100", "windows-1252",
      "x-cp1252"}},
    {"UTF-16LE", {"utf-16", "utf-16le", "unicode", "ucs-2", "csunicode", "iso-10646-ucs-2", "unicodefeff"}},
    {"UTF-16BE", {"utf-16be", "unicodefffe"}},
};

// Returns the bytes read as UTF-8 when the converter can't be opened or the conversion fails.
QString decodeWith(const QByteArray& bytes, const QByteArray& converter)
{
    if (converter == "UTF-8")
        return QString::fromUtf8(bytes);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open(converter.constData(), &status),
                                                           ucnv_close);
    if (U_FAILURE(status))
        return QString::fromUtf8(bytes);
    QString out;
    // One UTF-16 unit per input byte covers most converters; on overflow ICU reports the length it
    // needs, and the call is retried.
    out.resize(bytes.size() + 16);
    status = U_ZERO_ERROR;
    int32_t length =
        ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // One unit more than needed leaves room for the terminating NUL that ucnv_toUChars writes
        // when it fits.
        out.resize(length + 1);
        status = U_ZERO_ERROR;
        length =
            ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                          bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status))
        return QString::fromUtf8(bytes);
    // Trims the buffer to the units actually written.
    out.resize(length);
    return out;
}

// True only when the whole input converts. The STOP callback turns the first illegal or unassigned
// sequence into an error instead of a substitute, and flush=true makes a truncated trailing
// sequence fail too.
bool decodesCleanly(const QByteArray& bytes, const char* converter)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open(converter, &status), ucnv_close);
    if (U_FAILURE(status))
        return false;
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const char* src = bytes.constData();
    const char* const end = src + bytes.size();
    UChar buffer[4096];
    if (U_FAILURE(status))
        return false;
    for (;;) {
        UChar* target = buffer;
        status = U_ZERO_ERROR;
        // The output is thrown away; src advances on each pass, and target restarts at the
        // buffer's start.
        ucnv_toUnicode(cnv.get(), &target, buffer + 4096, &src, end, nullptr, true, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) // the buffer is only scratch space: go on after it fills
            return U_SUCCESS(status);
    }
}

// Strict validation: it rejects overlong forms, surrogates, code points above U+10FFFF and lead
// bytes C0, C1 and F5 to FF. Empty input is valid.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            // Markup is mostly ASCII: eight bytes at a time while none has its high bit set.
            ++p;
            quint64 word;
            // The mask tests the high bit of each of the eight bytes, so a single non-ASCII byte
            // in the word ends the fast path.
            while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0))
                p += 8;
            continue;
        }
        int extra;
        unsigned min;
        // C0 and C1 could only start overlong two-byte forms, so two-byte leads start at C2.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // The lead needs `extra` continuation bytes after it. For example, E2 as the
        // second-to-last byte gives end - p = 2 <= 2, so it fails.
        if (end - p <= extra)
            return false;
        // 0x3F >> extra is the lead's payload mask: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        unsigned cp = c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // The minimum catches overlong forms that pass the lead check. For example, E0 80 80
        // decodes to 0, which is below 0x800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// Returns a converter name. Valid UTF-8 wins, then a GB18030 guess from ICU. When the detector's
// confidence is below 50 and the bytes decode cleanly as GB18030, GB18030 is chosen. After that
// comes a confident guess that converterForLabel knows, and finally GB18030 or UTF-8.
QByteArray detect(const QByteArray& bytes)
{
    if (isValidUtf8(bytes))
        return "UTF-8";
    const bool hasHighBytes =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    QByteArray guess;
    int confidence = 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> detector(ucsdet_open(&status),
                                                                            ucsdet_close);
    if (U_SUCCESS(status)) {
        ucsdet_enableInputFilter(detector.get(), true); // look past markup at the text
        // The detector sees at most the first 256 KiB.
        const auto sample = static_cast<int32_t>(std::min<qsizetype>(bytes.size(), 256 * 1024));
        ucsdet_setText(detector.get(), bytes.constData(), sample, &status);
        const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
        if (U_SUCCESS(status) && match) {
            guess = ucsdet_getName(match, &status);
            confidence = ucsdet_getConfidence(match, &status);
        }
    }
    if (guess == "GB18030")
        return guess;
    // Chinese double-byte text unless the detector is sure of something else.
    if (hasHighBytes && confidence < 50 && decodesCleanly(bytes, "GB18030"))
        return "GB18030";
    // A confident guess that converterForLabel can't map falls through to the last choice.
    if (!guess.isEmpty() && confidence >= 50) {
        const QByteArray converter = converterForLabel(guess);
        if (!converter.isEmpty())
            return converter;
    }
    return hasHighBytes && decodesCleanly(bytes, "GB18030") ? QByteArray("GB18030") : QByteArray("UTF-8");
}

// "Get an attribute" of the byte-stream prescan. Returns false when there is none.
bool nextAttribute(const QByteArray& b, qsizetype& pos, QByteArray& name, QByteArray& value)
{
    const qsizetype n = b.size();
    name.clear();
    value.clear();
    // Whitespace and slashes before a name are skipped.
    while (pos < n && (isSpace(b[pos]) || b[pos] == '/'))
        ++pos;
    if (pos >= n || b[pos] == '>')
        return false;
    for (;; ++pos) {
        if (pos >= n)
            return false;
        const char c = b[pos];
        // '=' ends the name only once the name has a character, so a leading '=' becomes part of
        // the name.
        if (c == '=' && !name.isEmpty()) {
            ++pos;
            break;
        }
        // Whitespace after the name means an attribute without a value, unless '=' follows.
        if (isSpace(c)) {
            while (pos < n && isSpace(b[pos]))
                ++pos;
            if (pos >= n)
                return false;
            if (b[pos] != '=')
                return true;
            ++pos;
            break;
        }
        if (c == '/' || c == '>')
            return true;
        name.append(lower(c));
    }
    while (pos < n && isSpace(b[pos]))
        ++pos;
    if (pos >= n)
        return false;
    const char c = b[pos];
    // A quoted value runs to the matching quote. An unterminated quote returns false, which ends
    // the tag's attributes.
    if (c == '"' || c == '\'') {
        for (++pos; pos < n; ++pos) {
            if (b[pos] == c) {
                ++pos;
                return true;
            }
            value.append(lower(b[pos]));
        }
        return false;
    }
    // With "name=>", the value is empty and pos stays on '>', so the next call returns false.
    if (c == '>')
        return true;
    for (; pos < n; ++pos) {
        if (isSpace(b[pos]) || b[pos] == '>')
            return true;
        value.append(lower(b[pos]));
    }
    return false;
}

// The label after "charset=" in a <meta content> value or a Content-Type header.
QByteArray charsetParameter(const QByteArray& content)
{
    const QByteArray lowered = content.toLower();
    qsizetype pos = 0;
    for (;;) {
        // Each "charset" not followed by '=' is skipped, and the search resumes after it.
        pos = lowered.indexOf("charset", pos);
        if (pos < 0)
            return {};
        pos += 7;
        qsizetype p = pos;
        while (p < lowered.size() && isSpace(lowered[p]))
            ++p;
        if (p >= lowered.size() || lowered[p] != '=')
            continue;
        ++p;
        while (p < lowered.size() && isSpace(lowered[p]))
            ++p;
        if (p >= lowered.size())
            return {};
        const char q = lowered[p];
        // A quoted label is cut from the original text, so its case is kept. For example, charset
        // = "GBK" gives GBK, and an unclosed quote gives empty.
        if (q == '"' || q == '\'') {
            const qsizetype close = lowered.indexOf(q, p + 1);
            return close < 0 ? QByteArray() : content.mid(p + 1, close - p - 1);
        }
        // An unquoted label ends at whitespace or ';'. For example, "Charset=UTF-8; x" gives
        // "UTF-8".
        qsizetype e = p;
        while (e < lowered.size() && !isSpace(lowered[e]) && lowered[e] != ';')
            ++e;
        return content.mid(p, e - p);
    }
}

// Elements that may appear in a head. Any other start tag ends the head for the prescan.
bool isHeadTag(const QByteArray& name)
{
    static const char* const kHead[] = {"html",  "head",  "meta", "link",   "script",
                                        "style", "title", "base", "object", "noscript"};
    return std::any_of(std::begin(kHead), std::end(kHead), [&](const char* t) { return name == t; });
}

} // namespace

// Examples: " Latin1 " becomes "latin1" and then windows-1252, and an empty or blank label gives
// empty. Labels outside the table must have an ICU IANA or MIME standard name that also opens as a
// converter.
QByteArray converterForLabel(const QByteArray& label)
{
    const QByteArray key = trimmedLower(label);
    if (key.isEmpty())
        return {};
    for (const LabelGroup& group : kLabelGroups) {
        for (const char* l : group.labels) {
            if (key == l)
                return group.converter;
        }
    }
    // These two labels never yield a converter, even if ICU knows them.
    if (key == "x-user-defined" || key == "replacement")
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const char* standard = ucnv_getStandardName(key.constData(), "IANA", &status);
    if (U_FAILURE(status) || !standard) {
        status = U_ZERO_ERROR;
        standard = ucnv_getStandardName(key.constData(), "MIME", &status);
    }
    if (U_FAILURE(status) || !standard)
        return {};
    UConverter* cnv = ucnv_open(standard, &status);
    if (U_FAILURE(status))
        return {};
    ucnv_close(cnv);
    return standard;
}

QByteArray charsetFromContentType(const QByteArray& contentType)
{
    // Only the parameters after the first ';' are searched. For example, "text/html; charset=gbk"
    // gives "gbk", and "text/html" alone gives empty.
    const qsizetype semicolon = contentType.indexOf(';');
    if (semicolon < 0)
        return {};
    return charsetParameter(contentType.mid(semicolon + 1)).trimmed();
}

namespace {

// The charset a <meta> names in its attributes, read from pos on (pos ends after them); empty
// when it names none that can be used.
QByteArray metaCharset(const QByteArray& b, qsizetype& pos)
{
    bool gotPragma = false;
    int needPragma = -1; // unknown, 0 no, 1 yes
    QByteArray charset;
    QList<QByteArray> names;
    QByteArray name;
    QByteArray value;
    // Only the first occurrence of each attribute name counts.
    while (nextAttribute(b, pos, name, value)) {
        if (names.contains(name))
            continue;
        names.append(name);
        if (name == "http-equiv") {
            if (value == "content-type")
                gotPragma = true;
        } else if (name == "content") {
            // Only the first content attribute that holds a charset is kept, and it counts only
            // alongside http-equiv="content-type".
            if (charset.isEmpty()) {
                charset = charsetParameter(value);
                if (!charset.isEmpty())
                    needPragma = 1;
            }
        } else if (name == "charset") {
            // A charset attribute overrides a charset from content and needs no http-equiv.
            charset = value;
            needPragma = 0;
        }
    }
    // needPragma stays -1 when no charset was found at all.
    if (needPragma < 0 || (needPragma == 1 && !gotPragma))
        return {};
    const QByteArray converter = converterForLabel(charset);
    if (converter.isEmpty())
        return {};
    // A declared UTF-16 label becomes "utf-8", since the prescan read the declaration as single
    // bytes.
    if (converter.startsWith("UTF-16"))
        return "utf-8";
    // Returns the label as written, trimmed; the caller maps it to a converter.
    return charset.trimmed();
}

// Moves pos from the name of a start or end tag to the tag's last character, or for an element
// whose content is text to the character before its end tag. Notes when the head has ended.
// False when that content runs to the end of the bytes.
bool skipTag(const QByteArray& b, qsizetype& pos, bool endTag, bool& inHead)
{
    const qsizetype n = b.size();
    QByteArray tag;
    // The tag name runs to whitespace or '>'; its attributes are read and dropped.
    while (pos < n && !isSpace(b[pos]) && b[pos] != '>')
        tag.append(lower(b[pos++]));
    QByteArray name;
    QByteArray value;
    while (nextAttribute(b, pos, name, value)) {
    }
    if (endTag) {
        if (tag == "head")
            inHead = false;
        return true;
    }
    if (!isHeadTag(tag))
        inHead = false;
    // pos is left one before "</tag", so the prescan's ++pos lands on that '<' and reads it as an
    // end tag. The match ignores case.
    if (tag == "script" || tag == "style" || tag == "title") {
        // Their content is text, not tags.
        const QByteArray close = "</" + tag;
        qsizetype e = pos;
        for (;;) {
            e = b.indexOf("</", e);
            if (e < 0 || startsWithLower(b, e, close.constData()))
                break;
            e += 2;
        }
        if (e < 0)
            return false;
        pos = e - 1;
    }
    return true;
}

} // namespace

QByteArray prescanMetaCharset(const QByteArray& b)
{
    // A browser reads the first 1024 bytes in any case and goes on while it is still in the head.
    constexpr qsizetype kUnconditional = 1024;
    const qsizetype n = b.size();
    bool inHead = true;
    for (qsizetype pos = 0; pos < n; ++pos) {
        // The first 1024 bytes are always scanned; after that, scanning stops once the head has
        // ended.
        if (pos >= kUnconditional && !inHead)
            break;
        if (b[pos] != '<')
            continue;
        if (startsWithLower(b, pos, "<!--")) {
            // The search for "-->" starts at the first '-', so "<!-->" counts as a complete
            // comment. Landing pos on its '>' lets the loop step past it.
            const qsizetype close = b.indexOf("-->", pos + 2);
            if (close < 0)
                break;
            pos = close + 2;
            continue;
        }
        // "<meta" must be followed by whitespace or '/', so "<metadata" is not a meta.
        if (startsWithLower(b, pos, "<meta") && pos + 5 < n && (isSpace(b[pos + 5]) || b[pos + 5] == '/')) {
            pos += 5;
            const QByteArray charset = metaCharset(b, pos);
            if (!charset.isEmpty())
                return charset;
            continue;
        }
        const bool endTag = pos + 1 < n && b[pos + 1] == '/';
        const qsizetype letter = pos + (endTag ? 2 : 1);
        // OR-ing 0x20 folds ASCII capitals to lowercase, so this tests for an ASCII letter.
        if (letter < n && ((b[letter] | 0x20) >= 'a' && (b[letter] | 0x20) <= 'z')) {
            pos = letter;
            if (!skipTag(b, pos, endTag, inHead))
                break;
            continue;
        }
        // Doctypes, processing instructions and "</" not followed by a letter are skipped to the
        // next '>'. When that '>' is missing, the scan stops.
        if (startsWithLower(b, pos, "<!") || startsWithLower(b, pos, "</") || startsWithLower(b, pos, "<?")) {
            const qsizetype close = b.indexOf('>', pos + 2);
            if (close < 0)
                break;
            pos = close;
        }
    }
    return {};
}

DecodedPage decodePage(const QByteArray& bytes, const QByteArray& contentType, bool keepUtf8)
{
    DecodedPage page;
    // The UTF-8 BOM is dropped from the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        page.charset = "UTF-8";
        page.source = DecodedPage::Source::ByteOrderMark;
        page.text = QString::fromUtf8(bytes.mid(3));
        return page;
    }
    // FE FF means big-endian and FF FE little-endian. The two BOM bytes are dropped before
    // decoding.
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE")) {
        page.charset = bytes.startsWith("\xFE\xFF") ? "UTF-16BE" : "UTF-16LE";
        page.source = DecodedPage::Source::ByteOrderMark;
        page.text = decodeWith(bytes.mid(2), page.charset);
        return page;
    }
    // The header's charset counts only when converterForLabel knows it; an unknown or missing one
    // passes the choice to the meta prescan, then to detection. Source is set before each check
    // and overwritten when the next step is taken.
    QByteArray converter = converterForLabel(charsetFromContentType(contentType));
    page.source = DecodedPage::Source::HttpHeader;
    if (converter.isEmpty()) {
        converter = converterForLabel(prescanMetaCharset(bytes));
        page.source = DecodedPage::Source::Meta;
    }
    if (converter.isEmpty()) {
        converter = detect(bytes);
        page.source = DecodedPage::Source::Detected;
    }
    page.charset = converter;
    // The bytes are checked again because a declared UTF-8 doesn't make them valid. Invalid bytes
    // go through decodeWith, which reads them with Qt's UTF-8 decoder.
    if (keepUtf8 && converter == "UTF-8" && isValidUtf8(bytes))
        page.utf8 = bytes;
    else
        page.text = decodeWith(bytes, converter);
    return page;
}

HtmlDocument parseDecodedPage(const DecodedPage& page, int budgetMs)
{
    // Kept UTF-8 bytes go straight to the UTF-8 parser; otherwise the decoded text is parsed.
    return page.utf8.isNull() ? HtmlDocument::parse(page.text, budgetMs)
                              : HtmlDocument::parseUtf8(page.utf8, budgetMs);
}

} // namespace tnk
