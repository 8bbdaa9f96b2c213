// The raw header block reader: the header probe's GetHeader on a received block, and the size
// report the link check makes of its Content-Length.
//
// Input: the block as the probe keeps it, the status line and header lines each ended by NUL, in
// the ANSI code page. Blocks of any length are read here, not only those that fit the buffer.
#include "harness/fuzzinput.h"
#include "linkcheck/headerprobe.h"
#include "linkcheck/linkverifier.h"
#include "platform/gbktext.h"
#include "shell/stoprequest.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;
using namespace tnk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const StopRequest noStop;
    static HeaderProbe probe(noStop);
    probe.bRequestOpen = -1; // as after a successful Execute
    probe.strHeaders = fromGbkFileBytes(fuzz::bytesOf(data, size));

    for (const QString& name : {u"Content-Length"_s, u"CONTENT-TYPE"_s, u"date"_s, u"Last-Modified"_s,
                                u"server"_s, u"Location"_s}) {
        const QString value = probe.GetHeader(name);
        if (value.contains(QChar(u'\0')))
            fuzz::fail("a header value runs past its line's end");
    }
    const QString block = probe.GetHeader(QString());
    if (block != (probe.strHeaders.isEmpty() ? u"0"_s : probe.strHeaders))
        fuzz::fail("the empty name does not give the whole block");

    const SizeReading reading = readSize(probe.GetHeader(u"CONTENT-LENGTH"_s));
    if (reading.valid && !reading.text.endsWith(u'M'))
        fuzz::fail("a valid size without its unit");
    return 0;
}
