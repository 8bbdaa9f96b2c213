// formatLyric and formatTimedLyric: the plain text of an extracted lyric turned into a lyric
// file's body, and into a timed lyric file. The lyric search target reaches them with the texts a
// page gives; this one feeds them any text directly.
//
// Input: the plain text as UTF-8 (from a page it is lower-cased, with CR LF line breaks).
#include "harness/fuzzinput.h"
#include "lyrics/formatlyric.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;
using namespace tnk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString plain = QString::fromUtf8(fuzz::bytesOf(data, size));
    const QString lyric = formatLyric(plain);
    // The rules around a title are added whole.
    const QString rule = lyricRule();
    if (!plain.contains(rule.at(0)) && lyric.count(rule.at(0)) % rule.size() != 0)
        fuzz::fail("a rule cut short");

    // A timed lyric file is lines of tags, each ended by CR LF.
    const QString timed = formatTimedLyric(plain);
    if (!timed.isEmpty()) {
        QStringList lines = timed.split(u"\r\n"_s);
        if (!lines.takeLast().isEmpty())
            fuzz::fail("a timed lyric file without its last line end");
        for (const QString& line : lines) {
            if (!line.startsWith(u'[') || line.contains(u'\r') || line.contains(u'\n'))
                fuzz::fail("a timed lyric file line that is no tagged line");
        }
    }
    return 0;
}
