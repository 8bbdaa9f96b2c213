#pragma once

#include "service/http/message.h"
#include "service/library/library.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace tnk::service {

// The media host: the songs of the first library folder under "/media/<relative path>", those of
// the second under "/media2/<relative path>", the third under "/media3/...", and nothing else.
// A folder name inside a library can never make one folder's address reach into another's.

// "media/" for the first folder (index 0), "media2/" for the second, ...
std::string mediaFolder(size_t root);

// A request path (lower-cased, as route() has it) split into the folder index and the part after
// its media folder, or nothing when the path is no media address.
struct MediaAddress
{
    size_t root = 0;
    std::string lowerPath;
};
std::optional<MediaAddress> parseMediaAddress(const std::string& requestPath);

// MIME type of a media extension (".mp3" -> "audio/mpeg"); "application/octet-stream" when unknown.
std::string mimeType(const std::string& extension);

// What a Range header asks of a file of `size` bytes. Only single byte ranges are served; a
// header that is absent, of another unit, malformed or a list of ranges asks for the whole file.
struct ByteRange
{
    enum class Kind
    {
        Whole,
        Partial,
        Unsatisfiable,
    };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0; // Partial: inclusive bounds within the file
    std::uint64_t last = 0;
};

ByteRange parseByteRange(std::string_view header, std::uint64_t size);

// The song for the part of a request path after "/media/", decoded and ASCII-lower-cased (the
// client lower-cases the addresses it harvests). It also finds ".ram" files asked for as ".ra",
// since the harvester, taking the first extension of its list that a link contains, cuts ".ram"
// links to ".ra".
const Song* findMediaSong(const Library& library, const std::string& lowerPath, size_t root = 0);

// A song's file, opened for reading.
struct LibraryFile
{
    UniqueFd file;
    struct stat info
    {};
    std::string path; // canonical
};

// Opens a song's file when it is still a regular file inside its library folder (it may have been
// replaced since it was indexed, by a link leading out); nothing otherwise.
std::optional<LibraryFile> openLibraryFile(const Library& library, const Song& song);

// Answers GET and HEAD with an open file of `size` bytes: 200 or 206 with Content-Length and
// Accept-Ranges, 416 for a range past the end. The body is sent straight from the file.
void answerFile(UniqueFd file, std::uint64_t size, time_t modified, const std::string& type,
                const Request& request, Response& response);

// Answers GET and HEAD for a song's file as answerFile() does, and 404 when openLibraryFile()
// finds none.
void answerMedia(const Library& library, const Song& song, const Request& request, Response& response);

// The 404 page of a song that is not there.
void answerMediaNotFound(Response& response);

} // namespace tnk::service
