#pragma once

#include "htmldocument.h"

#include <QByteArray>
#include <QString>

namespace tnk {

// Turning a fetched page's bytes into text, choosing the character set as a browser does:
// a byte order mark, then the charset of the HTTP Content-Type, then a <meta charset> or
// <meta http-equiv="Content-Type"> near the start of the page, then detection from the bytes
// (valid UTF-8 stays UTF-8; Chinese double-byte text is read as GBK's superset GB18030).
struct DecodedPage
{
    enum class Source
    {
        ByteOrderMark,
        HttpHeader,
        Meta,
        Detected,
        Fallback
    };

    QString text;
    // Asked for with `keepUtf8`: a UTF-8 page whose bytes are valid UTF-8 comes as they are, and
    // `text` stays empty. A parser that reads UTF-8 then needs no conversion there and back.
    QByteArray utf8;
    QByteArray charset; // the converter used, e.g. "UTF-8", "GB18030", "windows-1252"
    Source source = Source::Fallback;
};

DecodedPage decodePage(const QByteArray& bytes, const QByteArray& contentType, bool keepUtf8 = false);

// The page's document: parsed from its UTF-8 bytes when they were kept, else from its text.
HtmlDocument parseDecodedPage(const DecodedPage& page, int budgetMs = HtmlDocument::DefaultParseBudgetMs);

// The converter for an encoding label as pages and headers name it ("gb2312", "utf8",
// "iso-8859-1", ...), or empty when the label is unknown.
QByteArray converterForLabel(const QByteArray& label);

// The charset parameter of a Content-Type value, or empty.
QByteArray charsetFromContentType(const QByteArray& contentType);

// The encoding label declared by a <meta> element near the start of the page, or empty.
QByteArray prescanMetaCharset(const QByteArray& bytes);

} // namespace tnk
