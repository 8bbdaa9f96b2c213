#pragma once

#include <QString>

namespace tnk {

// The lyric keyword of a song list row: the song's name cut out of the row's title, cleaned of
// numbers and punctuation, with a blank after each occurrence of the search keyword. The result is
// not trimmed at the end; the caller trims it for the lyric keyword box and shows it untrimmed as
// the list's tooltip.
QString DeriveLyricKey(const QString& title, const QString& keyword);

} // namespace tnk
