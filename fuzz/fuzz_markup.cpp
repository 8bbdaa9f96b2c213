// The span functions against their literal reference: delSpans, delAllSpans and getLastBetween of
// the product must give exactly what the reference gives, on every text and pair of markers.
//
// Input: the first byte picks the markers (the pairs the client uses, or, for the last choices,
// markers taken from the next bytes); the rest is the text as UTF-8.
#include "harness/fuzzinput.h"
#include "search/markup.h"
#include "search/markupreference.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The reference takes cubic time on texts full of markers; differences show on short texts.
constexpr qsizetype ReferenceLength = 128;

void compare(const char* function, const QString& product, const QString& expected, const QString& text,
             const QString& open, const QString& close)
{
    if (product == expected)
        return;
    std::fprintf(
        stderr,
        "%s differs\n text:      %s\n open:      %s\n close:     %s\n product:   %s\n reference: %s\n",
        function, qPrintable(text), qPrintable(open), qPrintable(close), qPrintable(product),
        qPrintable(expected));
    tnk::fuzz::fail("the product differs from the reference");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const std::pair<QString, QString> pairs[] = {
        {u"<"_s, u">"_s},       {u"http://"_s, u".mp3"_s}, {u"→"_s, u"mp3"_s},
        {u"(提交人"_s, u")"_s}, {u"ab"_s, u"ba"_s},        {u"|"_s, u"|"_s},
    };
    constexpr std::size_t Fixed = sizeof pairs / sizeof pairs[0];
    const std::size_t choice = data[0] % (Fixed + 2);
    std::size_t pos = 1;
    QString open;
    QString close;
    if (choice < Fixed) {
        open = pairs[choice].first;
        close = pairs[choice].second;
    } else {
        // Markers of one to four characters: a closing marker can start inside an opening one.
        if (size < 2)
            return 0;
        const std::size_t openLength = 1 + (data[1] & 3);
        const std::size_t closeLength = 1 + ((data[1] >> 2) & 3);
        pos = 2;
        if (size < pos + openLength + closeLength)
            return 0;
        open = QString::fromLatin1(reinterpret_cast<const char*>(data + pos), qsizetype(openLength));
        pos += openLength;
        close = QString::fromLatin1(reinterpret_cast<const char*>(data + pos), qsizetype(closeLength));
        pos += closeLength;
    }
    const QString whole = QString::fromUtf8(tnk::fuzz::bytesOf(data + pos, size - pos));

    // The whole text through the product alone: long pages are what it is for.
    const QString plain = tnk::delAllSpans(whole, open, close);
    if (plain.size() > whole.size())
        tnk::fuzz::fail("deleting spans made the text longer");
    tnk::getLastBetween(whole, open, close);

    const QString text = whole.left(ReferenceLength);
    compare("delSpans", tnk::delSpans(text, open, close), reference::delSpans(text, open, close), text, open,
            close);
    compare("delAllSpans", tnk::delAllSpans(text, open, close), reference::delAllSpans(text, open, close),
            text, open, close);
    compare("getLastBetween", tnk::getLastBetween(text, open, close),
            reference::getLastBetween(text, open, close), text, open, close);
    return 0;
}
