#pragma once

#include <QString>

namespace tnk {

// Cutting marker-delimited spans out of a text. A marker is any non-empty text; "<" and ">" strip
// tags. Markers are compared exactly (case matters), and a marker that is not found leaves the text
// as it is.

// One deletion pass: for each scan position of the text as it was on entry, the span from the
// first opening marker at or after it to the first closing marker at or after it (when that one
// starts after the opening marker) is deleted everywhere in the text.
QString delSpans(const QString& text, const QString& open, const QString& close);

// Repeated passes, up to one per character, while the text holds an opening marker at or after the
// test position (which trails the pass number by one from the third pass on). It can return with
// opening markers left, such as one with no closing marker after it.
QString delAllSpans(const QString& text, const QString& open, const QString& close);

// The text between the last opening marker that has a closing marker starting after it and the
// first such closing marker; empty when there is none. A closing marker that starts inside the
// opening marker gives an empty text.
QString getLastBetween(const QString& text, const QString& open, const QString& close);

} // namespace tnk
