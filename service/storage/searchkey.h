#pragma once

#include <string>
#include <string_view>

namespace tnk::service {

// The collection's name search, "the folded name contains the folded key", written for the
// indexes of either backend. Both index by trigrams, which cannot help a key of fewer than
// three characters: such keys are matched by a scan instead.

// Characters (code points) of UTF-8 text.
size_t characterCount(std::string_view text);

// True when a trigram index can find the key's matches.
inline bool trigramSearchable(std::string_view foldedKey)
{
    return characterCount(foldedKey) >= 3;
}

// An FTS5 query matching the text anywhere: one phrase, its double quotes doubled.
std::string ftsPhrase(std::string_view text);

// A LIKE pattern (escape character "\") matching the text anywhere.
std::string likeContaining(std::string_view text);

} // namespace tnk::service
