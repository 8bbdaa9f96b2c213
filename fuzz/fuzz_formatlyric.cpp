// formatLyric: the plain text of an extracted lyric turned into a lyric file's body. The lyric
// search target reaches it with the texts a page gives; this one feeds it any text directly.
//
// Input: the plain text as UTF-8 (from a page it is lower-cased, with CR LF line breaks).
#include "harness/fuzzinput.h"
#include "lyrics/formatlyric.h"

#include <cstddef>
#include <cstdint>

using namespace tnk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString plain = QString::fromUtf8(fuzz::bytesOf(data, size));
    const QString lyric = formatLyric(plain);
    // The rules around a title are added whole.
    const QString rule = lyricRule();
    if (!plain.contains(rule.at(0)) && lyric.count(rule.at(0)) % rule.size() != 0)
        fuzz::fail("a rule cut short");
    return 0;
}
