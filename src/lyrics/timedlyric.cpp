/*
 * Parses time-tagged lyric lines. timeTagMs reads the time of one tag, and tagRunAt collects the
 * consecutive tags that start at a position. taggedLines uses tagRunAt with nextTagRun to split
 * one line into several tagged lines wherever a new run of tags begins. readTimedLyric applies
 * this to every line and keeps the first offset line. inTimeOrder then expands each line once per
 * time, applies the offset and sorts the result.
 */
#include "timedlyric.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Reads 1 to `most` digits at `pos`; -1 when there are none or more.
qint64 readDigits(QStringView text, qsizetype& pos, int most, int* count = nullptr)
{
    qint64 value = 0;
    int n = 0;
    while (pos < text.size() && isAsciiDigit(text[pos])) {
        // A run longer than `most` fails as a whole: "1234" with `most` 3 returns -1 at the fourth
        // digit, with `pos` left inside the run.
        if (++n > most)
            return -1;
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
    }
    if (count)
        *count = n;
    return n > 0 ? value : -1;
}

// A run of time tags starting at `from` (blanks between the tags allowed): where it ends and the
// times it holds; `end` is -1 when no time tag starts at `from`.
struct TagRun
{
    qsizetype end = -1;
    QList<qint64> times;
};

TagRun tagRunAt(QStringView line, qsizetype from)
{
    TagRun run;
    qsizetype pos = from;
    // The run stops at the first "[" that has no closing bracket or does not hold a valid time, so
    // `end` stays at the last good tag. If the first tag is already invalid, `end` stays -1.
    while (pos < line.size() && line[pos] == u'[') {
        const qsizetype close = line.indexOf(u']', pos + 1);
        if (close < 0)
            break;
        const qint64 ms = timeTagMs(line.sliced(pos + 1, close - pos - 1));
        if (ms < 0)
            break;
        run.times.append(ms);
        // `end` is set before the blanks are skipped, so blanks after the last tag belong to the
        // text that follows, which is trimmed later.
        run.end = close + 1;
        pos = run.end;
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
    }
    return run;
}

// Where the next run of time tags after `from` starts, and the run; the line's end and no run
// when none follows.
qsizetype nextTagRun(QStringView line, qsizetype from, TagRun* run)
{
    // A bracket that opens no time tag, such as "[chorus]", is stepped over, and the search goes
    // on from the next character.
    for (qsizetype at = line.indexOf(u'[', from); at >= 0; at = line.indexOf(u'[', at + 1)) {
        *run = tagRunAt(line, at);
        if (run->end >= 0)
            return at;
    }
    *run = TagRun();
    return line.size();
}

} // namespace

qint64 timeTagMs(QStringView tag)
{
    qsizetype pos = 0;
    const qint64 minutes = readDigits(tag, pos, 3);
    // Minutes are 1 to 3 digits and must be followed by a colon.
    if (minutes < 0 || pos >= tag.size() || tag[pos] != u':')
        return -1;
    ++pos;
    const qint64 seconds = readDigits(tag, pos, 2);
    // Seconds are 1 or 2 digits and at most 59, so "01:60" is rejected.
    if (seconds < 0 || seconds > 59)
        return -1;
    qint64 ms = (minutes * 60 + seconds) * 1000;
    if (pos < tag.size() && (tag[pos] == u'.' || tag[pos] == u':')) {
        ++pos;
        int count = 0;
        const qint64 fraction = readDigits(tag, pos, 3, &count);
        if (fraction < 0)
            return -1;
        // The fraction is scaled by its digit count: "01:02.5" and "01:02.50" both give 62500,
        // while "01:02.050" gives 62050.
        ms += count == 1 ? fraction * 100 : count == 2 ? fraction * 10 : fraction;
    }
    // Anything left after the time, as in "01:02.50x", makes the tag invalid.
    return pos == tag.size() ? ms : -1;
}

QList<TaggedLine> taggedLines(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && line[start].isSpace())
        ++start;
    TagRun run = tagRunAt(line, start);
    QList<TaggedLine> lines;
    while (run.end >= 0) {
        TagRun next;
        const qsizetype nextStart = nextTagRun(line, run.end, &next);
        // For "[00:01]a[00:05]b" this yields {"[00:01]", [1000], "a"} and then {"[00:05]", [5000],
        // "b"}. Each text runs up to the start of the next run.
        lines.append({line.sliced(start, run.end - start).toString(), run.times,
                      line.sliced(run.end, nextStart - run.end).trimmed().toString()});
        start = nextStart;
        run = next;
    }
    return lines;
}

bool isLyricInfoLine(QStringView line)
{
    const QStringView tag = line.trimmed();
    // The line must have exactly one "]", and it must be the last character. Because "]" is not a
    // letter, the letter scan below always stops inside the string.
    if (tag.size() < 3 || tag.front() != u'[' || tag.back() != u']' || tag.count(u']') != 1)
        return false;
    qsizetype pos = 1;
    while (pos < tag.size() &&
           ((tag[pos] >= u'a' && tag[pos] <= u'z') || (tag[pos] >= u'A' && tag[pos] <= u'Z')))
        ++pos;
    // At least one letter must come before the colon, so a bare time tag such as "[00:12]" is not
    // an information line.
    return pos > 1 && tag[pos] == u':';
}

bool readOffsetLine(QStringView line, qint64* offsetMs)
{
    const QStringView tag = line.trimmed();
    const QString prefix = u"[offset:"_s;
    if (!tag.startsWith(prefix, Qt::CaseInsensitive) || !tag.endsWith(u']'))
        return false;
    // Matching is case-insensitive and blanks inside the brackets are allowed. "[Offset: -250 ]"
    // gives a value of "-250", which yields -250.
    QStringView value = tag.sliced(prefix.size(), tag.size() - prefix.size() - 1).trimmed();
    const bool negative = value.startsWith(u'-');
    if (negative || value.startsWith(u'+'))
        value = value.sliced(1);
    qsizetype pos = 0;
    const qint64 ms = readDigits(value, pos, 9);
    // A sign with no digits, more than 9 digits, or any trailing characters makes the line no
    // offset.
    if (ms < 0 || pos != value.size())
        return false;
    *offsetMs = negative ? -ms : ms;
    return true;
}

TimedLyric readTimedLyric(const QStringList& lines)
{
    TimedLyric lyric;
    for (const QString& line : lines) {
        qint64 offset = 0;
        if (readOffsetLine(line, &offset)) {
            // Only the first offset line sets the offset. Later offset lines are still skipped
            // rather than read as lyric lines.
            if (lyric.offsetTag.isEmpty()) {
                lyric.offsetTag = line.trimmed();
                lyric.offsetMs = offset;
            }
            continue;
        }
        lyric.lines += taggedLines(line);
    }
    return lyric;
}

QList<TimedLine> TimedLyric::inTimeOrder() const
{
    QList<TimedLine> timed;
    for (const TaggedLine& line : lines) {
        for (const qint64 time : line.timesMs)
            timed.append({std::max<qint64>(0, time - offsetMs), line.text});
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const TimedLine& a, const TimedLine& b) { return a.timeMs < b.timeMs; });
    return timed;
}

} // namespace tnk
