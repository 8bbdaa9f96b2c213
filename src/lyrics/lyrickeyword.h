#pragma once

#include <QString>

namespace tnk {

// The keyword a lyric search looks for, made from the lyric keyword box's text.
struct LyricKeyword
{
    QString text;         // the normalised keyword, with the two words exchanged when swapped
    bool swapped = false; // a two-word Chinese keyword (singer, title) became title, singer
    QString firstWord;    // when swapped: the two words of `text`, in its order
    QString secondWord;
};

// Trims and lower-cases, drops a row title's prefix through "]." and anything up to an "=",
// turns separators into blanks, and puts the second of exactly two words of a keyword with
// double-byte characters first: the lyric sites know songs by title before singer.
LyricKeyword normaliseLyricKeyword(const QString& keyword);

} // namespace tnk
