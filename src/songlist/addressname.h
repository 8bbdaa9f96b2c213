#pragma once

#include <QString>

namespace tnk {

// A song's name taken from its address: the file name, without query, fragment and extension,
// percent escapes decoded as UTF-8 ("c:\music\Song.mp3" and "http://h/%E6%AD%8C.mp3?a=1" give
// "Song" and "歌"). Empty when the address ends in a slash.
QString nameFromAddress(const QString& address);

} // namespace tnk
