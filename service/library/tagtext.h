#pragma once

#include <string>
#include <string_view>

namespace tnk::service {

// Text a tag declares as Latin-1 (ID3v1, ID3v2 frames of encoding 0, ASF strings written as ANSI)
// that older Chinese rips fill with GBK bytes. The bytes, one per character, are read as GB18030
// when they form Chinese text: valid GB18030, every character outside ASCII a wide one (ideographs,
// CJK punctuation, kana, fullwidth forms) or punctuation Chinese titles use, at least one
// two-byte character with both bytes high, and no two-byte character standing alone inside an
// ASCII word ("Motörhead" is "Mot", one such character, "head"). Anything else is Latin-1.
bool isGb18030TagText(std::string_view bytes);

// The tag text as UTF-8: the GB18030 reading when isGb18030TagText, else the Latin-1 one.
std::string latin1TagText(std::string_view bytes);

// Latin-1 bytes as UTF-8.
std::string fromLatin1(std::string_view bytes);

} // namespace tnk::service
