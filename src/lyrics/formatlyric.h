#pragma once

#include <QString>

namespace tnk {

// The rule that sets off a title in a saved lyric: 40 box-drawing dashes.
QString lyricRule();

// Turns the plain text of an extracted lyric into the body of a lyric file: the title box's
// residue becomes the title between two rules, words are capitalised, each lyric line stands on a
// line of its own indented by four blanks, blank lines go, and the credit line is followed by an
// empty line. Line ends are CR LF.
QString formatLyric(const QString& strSaveLyric);

// The same plain text, when it holds a time-tagged lyric, as a timed lyric file that players
// read: the title box's title as "[ti:...]", "[re:Corvane Tunoka]" for the program that wrote
// it, the offset line when there was one, then every tagged line with its tags as the lyric site
// wrote them, in the site's order. What has no tag (the credit line, text between the lines) is
// left out, as players skip it. Line ends are CR LF. Empty when no line starts with a time tag.
QString formatTimedLyric(const QString& strSaveLyric);

} // namespace tnk
