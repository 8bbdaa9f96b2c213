#pragma once

#include "service/options.h"
#include "service/pages/config.h"

#include <optional>
#include <string>
#include <string_view>

namespace tnk::service {

// Page builders: pure functions of their inputs, one per page. Every value taken from a request
// is escaped where it is placed. All pages are UTF-8.

// The configuration answer. The client reads the innerHTML of the page's last element (the body),
// lower-cases it, and splits it into records at "\" and "|@|"; so the body holds the records and
// nothing else, with no blank or line break anywhere, "&" written as "&amp;" (the client turns it
// back in the address templates), and a closing "\" after which nothing is read.
std::string configAnswerPage(const ConfigValues& values, ConfigAnswerMode mode);

// Designed width of the player pane's content when the query has none or an unusable one.
constexpr double DefaultPlayerWidth = 284;

// The client's `wbPlayWidth` value ("284", or a single-precision number with a fraction), kept
// within sane bounds.
double playerWidthFromQuery(std::string_view text);

// The extension (".wma", ...) when the address is of a format that HTML5 audio cannot play,
// else empty. Looks at the end of the address and at the end of its path.
std::string unplayableExtension(std::string_view url);

// A song of this service's own library, which the media host converts for a player that cannot
// play it.
struct ConvertibleSong
{
    std::string convertedUrl; // convertedAddress() of the song's address
    std::string type;         // the MIME type of the song's file
};

// play.asp: with an empty url the player's start page, else the player for that address with
// the name above it. For formats the browser cannot play, a line and a link to the file; but a
// song of the library is played converted when the browser finds it cannot play its type or
// fails on it, and the line and link come only when the conversion fails too.
std::string playerPage(std::string_view url, std::string_view name, double width,
                       const std::optional<ConvertibleSong>& own = std::nullopt);

// adv.asp: the lyric pane's start page.
std::string lyricStartPage();

// includeAdv.asp: the small side frame of the lyric page; `zm` is shown as plain text.
std::string sideFramePage(std::string_view zm);

// printLyric.asp: the frame with the link that prints the lyric page.
std::string printLyricPage();

// The short answer to a notice (the client never reads it).
std::string noticeAnswerPage();

// The maker's home page.
std::string homePage();

std::string notFoundPage();

} // namespace tnk::service
