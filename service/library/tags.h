#pragma once

#include <string>

namespace tnk::service {

// What a media file's tags say, as UTF-8 but not yet trimmed or bounded.
struct SongTags
{
    std::string title, artist, album;
    int durationSeconds = 0; // 0 when unknown
};

// Reads a file's tags with TagLib. Text the tags declare as Latin-1 may hold GBK bytes and is read
// by its bytes (see tagtext.h). Empty when TagLib cannot read the file.
SongTags readSongTags(const std::string& path);

} // namespace tnk::service
