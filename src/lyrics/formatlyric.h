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

} // namespace tnk
