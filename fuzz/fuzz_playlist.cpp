// The playlist readers: an M3U or PLS file of another player read into rows, and the rows
// written as an M3U8 playlist and read back.
//
// Input: the first line names the format ("m3u8", "m3u" or "pls"; anything else reads as
// "m3u"); the rest is the file's bytes.
#include "harness/fuzzinput.h"
#include "songlist/playlistformats.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;
using namespace tnk;

namespace {

PlaylistFormat formatNamed(const QByteArray& name)
{
    if (name == "m3u8")
        return PlaylistFormat::M3u8;
    if (name == "pls")
        return PlaylistFormat::Pls;
    return PlaylistFormat::M3u;
}

bool isWebAddress(const QString& url)
{
    for (const QString& scheme : {u"http://"_s, u"https://"_s}) {
        if (url.startsWith(scheme) && url.size() > scheme.size())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::HeadedInput input = fuzz::splitHeadLines(data, size, 1);
    const PlaylistReading reading = readPlaylist(input.body, formatNamed(input.lines.at(0)));

    const qsizetype lineEnds = input.body.count('\n') + input.body.count('\r');
    if (reading.rows.size() > lineEnds + 1)
        fuzz::fail("more rows than lines");
    if (reading.badLine < 0 || reading.badLine > lineEnds + 1)
        fuzz::fail("the bad line is no line of the file");
    // Lines of blanks are skipped, so a bad line always holds something.
    if (reading.badLine == 0 ? !reading.badText.isEmpty() : reading.badText.trimmed().isEmpty())
        fuzz::fail("a bad line without its text, or text without a bad line");
    for (const PlaylistRow& row : reading.rows) {
        if (!isWebAddress(row.url))
            fuzz::fail("a row the client cannot play");
        if (row.title.isEmpty())
            fuzz::fail("a row without a title");
    }

    // What was read is written and read back unchanged.
    const PlaylistReading again = readPlaylist(writeM3u8(reading.rows), PlaylistFormat::M3u8);
    if (again.badLine != 0 || again.rows != reading.rows)
        fuzz::fail("the rows read differ after writing them");
    return 0;
}
