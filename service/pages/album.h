#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tnk::service {

// tnkatopLocalPhoto.asp: the album frame of the lyric page (GET), and the page the client's album
// file posts its chosen pictures to (POST, one form field `Fn`).
//
// The client writes `Fn` as picture paths each followed by "|", with every blank as "%20". The
// album file declares gb2312, so a browser posts non-ASCII names as GBK bytes.

// Most names one answer lists: as many as the picture picker can choose.
constexpr size_t AlbumMaxNames = 501;
// Longest name shown, in bytes; a longer one is cut at a character boundary.
constexpr size_t AlbumMaxNameBytes = 1024;

// The raw bytes of a field of an "application/x-www-form-urlencoded" body: "+" is a blank and
// %XX a byte. The first occurrence of the key counts (keys compare exactly). False when absent.
bool formField(std::string_view body, std::string_view key, std::string& value);

// The picture names of an `Fn` value: cut at "|", empty pieces dropped, "%20" turned back into
// blanks. Text that is not valid UTF-8 is read as GB18030 (GBK's superset). `total` receives the
// number of names, also of those past AlbumMaxNames that are not returned.
std::vector<std::string> albumNames(std::string_view fn, size_t* total = nullptr);

// The frame shown while the client is in album mode.
std::string albumFramePage();

// The answer to a post: the chosen names, escaped, and how many there were.
std::string albumListPage(const std::vector<std::string>& names, size_t total);

// The whole answer to a posted body with its content type.
std::string albumPostAnswer(std::string_view contentType, std::string_view body);

} // namespace tnk::service
