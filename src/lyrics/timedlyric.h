#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tnk {

// Time-tagged lyrics: lines such as "[01:02.50]text", as timed lyric files and lyric sites carry
// them, several tags on one line for a line sung more than once ("[00:12.00][01:30.00]chorus").

// One line of a lyric as written, its time tags split off.
struct TaggedLine
{
    QString tags;          // the time tags as written, "[00:12.00][01:30.00]"
    QList<qint64> timesMs; // their times in milliseconds, in the order written
    QString text;          // what follows the tags, without blanks at its ends
};

// A line as it is sung: when, and what.
struct TimedLine
{
    qint64 timeMs = 0;
    QString text;
    friend bool operator==(const TimedLine& a, const TimedLine& b)
    {
        return a.timeMs == b.timeMs && a.text == b.text;
    }
};

// A time-tagged lyric read from its lines.
struct TimedLyric
{
    QList<TaggedLine> lines; // the tagged lines, in the order written
    QString offsetTag;       // the "[offset:...]" line as written, or empty
    qint64 offsetMs = 0;     // its value: a positive offset brings every line earlier

    // At least one line carries a time tag.
    bool isTimed() const { return !lines.isEmpty(); }
    // Each line once per time tag, the offset applied (never below 0), in time order; lines of
    // the same time keep the order they were written in.
    QList<TimedLine> inTimeOrder() const;
};

// The time of a tag without its brackets, "mm:ss", "mm:ss.x", "mm:ss.xx" or "mm:ss.xxx" (a colon
// for the point is read too), in milliseconds; -1 when it is no time tag.
qint64 timeTagMs(QStringView tag);

// The tagged lines of one line of text: none unless it starts with a time tag (blanks before it
// aside). Each further run of time tags in it starts another line, so that lines a page ran
// together come apart again.
QList<TaggedLine> taggedLines(QStringView line);

// Whether the line is one information tag and nothing else ("[ti:title]", "[ar:singer]",
// "[offset:+500]").
bool isLyricInfoLine(QStringView line);

// The value of an "[offset:+500]" line in milliseconds; false when the line is no offset.
bool readOffsetLine(QStringView line, qint64* offsetMs);

// Reads a lyric given line by line: its tagged lines and its offset. Information lines and
// lines without tags are not part of it.
TimedLyric readTimedLyric(const QStringList& lines);

} // namespace tnk
