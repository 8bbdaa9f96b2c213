/*
 * Splits a fuzz input into a fixed number of leading text lines and the body after them, and ends
 * a run as a finding by printing the failed check and aborting.
 */
#include "fuzzinput.h"

#include <cstdio>
#include <cstdlib>

namespace tnk::fuzz {

HeadedInput splitHeadLines(const std::uint8_t* data, std::size_t size, int count)
{
    const QByteArray all = bytesOf(data, size);
    HeadedInput input;
    qsizetype pos = 0;
    for (int k = 0; k < count; ++k) {
        qsizetype end = all.indexOf('\n', pos);
        if (end < 0)
            end = all.size();
        QByteArray line = all.mid(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        input.lines.append(line);
        // Past the last line feed `pos` stays at the size, so later lines and the body come out
        // empty; "a\r\nb\nrest" with a count of 2 gives "a", "b" and the body "rest".
        pos = end < all.size() ? end + 1 : end;
    }
    input.body = all.mid(pos);
    return input;
}

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace tnk::fuzz
