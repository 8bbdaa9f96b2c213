/*
 * Serves library songs over HTTP. A request path becomes a folder index and a lower-cased relative
 * path (parseMediaAddress), which names a song (findMediaSong, retrying ".ra" as ".ram").
 * openLibraryFile reopens that song's file by its canonical path and keeps it only while it lies
 * inside its library folder and is a regular file. answerFile hands the open descriptor to the
 * response as the body, either the whole file or one byte range that parseByteRange picks against
 * the size fstat reported; answerMedia chains the two and falls back to the 404 page.
 */
#include "service/library/media.h"

#include "service/text/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tnk::service {

namespace {

// The white space HTTP allows around header values and their parts.
constexpr std::string_view HeaderBlanks = " \t";

// Digits only, no sign; numbers past 64 bits read as the largest value.
bool readNumber(std::string_view text, std::uint64_t& value)
{
    // Empty text and any character but a digit fail, so "+5", " 5" and "5 " are not numbers and
    // the caller serves the whole file.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    value = 0;
    for (char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit passes UINT64_MAX exactly when value > (UINT64_MAX - digit) / 10: at
        // value 1844674407370955161, digit 5 gives UINT64_MAX itself and goes on, digit 6
        // saturates and returns at once.
        if (value > (UINT64_MAX - digit) / 10) {
            value = UINT64_MAX;
            return true;
        }
        value = value * 10 + digit;
    }
    return true;
}

std::string httpDate(time_t time)
{
    std::tm parts{};
    // gmtime_r fills the caller's struct rather than shared static storage, so threads answering
    // at once do not overwrite each other's parts.
    gmtime_r(&time, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return buffer;
}

// The canonical form of a path, empty when it cannot be resolved.
std::string canonicalPath(const std::string& path)
{
    // With a null buffer realpath allocates the result, released with free below; it follows every
    // symbolic link and "..", and fails when any part of the path is missing.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

} // namespace

void answerMediaNotFound(Response& response)
{
    response.status = 404;
    response.setContent("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>404</title></head>"
                        "<body>找不到这个文件。</body></html>",
                        "text/html; charset=utf-8");
}

std::string mimeType(const std::string& extension)
{
    if (extension == ".mp3")
        return "audio/mpeg";
    if (extension == ".wma")
        return "audio/x-ms-wma";
    if (extension == ".asf")
        return "video/x-ms-asf";
    if (extension == ".wmv")
        return "video/x-ms-wmv";
    if (extension == ".swf")
        return "application/x-shockwave-flash";
    if (extension == ".mpg" || extension == ".mpeg")
        return "video/mpeg";
    if (extension == ".rm")
        return "application/vnd.rn-realmedia";
    if (extension == ".ra" || extension == ".ram")
        return "audio/x-pn-realaudio";
    return "application/octet-stream";
}

ByteRange parseByteRange(std::string_view header, std::uint64_t size)
{
    ByteRange whole;
    const std::string value = trimmed(header, HeaderBlanks);
    // The unit is matched ignoring case; the 6 below is the length of "bytes=".
    if (!startsWithIgnoringCase(value, "bytes="))
        return whole;
    const std::string rangeSet = trimmed(std::string_view(value).substr(6), HeaderBlanks);
    const size_t dash = rangeSet.find('-');
    // A list such as "0-99,200-299" gets the whole file, not a multipart answer.
    if (dash == std::string::npos || rangeSet.find(',') != std::string::npos)
        return whole;
    const std::string firstText = trimmed(std::string_view(rangeSet).substr(0, dash), HeaderBlanks);
    const std::string lastText = trimmed(std::string_view(rangeSet).substr(dash + 1), HeaderBlanks);

    ByteRange range;
    range.kind = ByteRange::Kind::Partial;
    if (firstText.empty()) {
        // "-N": the last N bytes.
        std::uint64_t suffix = 0;
        if (!readNumber(lastText, suffix))
            return whole;
        // A zero suffix, or any suffix on an empty file, selects no byte and is answered 416.
        if (suffix == 0 || size == 0)
            return {ByteRange::Kind::Unsatisfiable, 0, 0};
        // Size 1000: "-300" gives 700..999; "-5000" is clamped to 0..999 but still answered 206.
        range.first = suffix >= size ? 0 : size - suffix;
        range.last = size - 1;
        return range;
    }
    std::uint64_t first = 0;
    if (!readNumber(firstText, first))
        return whole;
    // An open end as in "900-" reads as UINT64_MAX and is clamped to the last byte below.
    std::uint64_t last = UINT64_MAX;
    if (!lastText.empty() && !readNumber(lastText, last))
        return whole;
    // A reversed range like "500-100" is ignored rather than refused.
    if (last < first)
        return whole;
    // Size 1000: "1000-" is answered 416, "900-5000" becomes 900..999; on an empty file every "N-"
    // is 416.
    if (first >= size)
        return {ByteRange::Kind::Unsatisfiable, 0, 0};
    range.first = first;
    range.last = last >= size ? size - 1 : last;
    return range;
}

std::string mediaFolder(size_t root)
{
    return root == 0 ? std::string("media/") : "media" + std::to_string(root + 1) + "/";
}

std::optional<MediaAddress> parseMediaAddress(const std::string& requestPath)
{
    static const std::string Prefix = "/media";
    if (requestPath.compare(0, Prefix.size(), Prefix) != 0)
        return std::nullopt;
    // The text between "/media" and the next slash is the folder number: "/media/a.mp3" gives root
    // 0 and "a.mp3", "/media3/x/y.mp3" root 2 and "x/y.mp3"; "/media" alone is no address.
    const size_t slash = requestPath.find('/', Prefix.size());
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string number = requestPath.substr(Prefix.size(), slash - Prefix.size());
    MediaAddress address;
    address.lowerPath = requestPath.substr(slash + 1);
    if (number.empty())
        return address;
    // "media2" up to a bound no command line reaches; "media1" and "media02" name nothing.
    if (number.size() > 4 || number[0] == '0' ||
        number.find_first_not_of("0123456789") != std::string::npos || number == "1")
        return std::nullopt;
    // The number is 2 to 9999 here, so root is 1 to 9998.
    address.root = std::stoul(number) - 1;
    return address;
}

const Song* findMediaSong(const Library& library, const std::string& lowerPath, size_t root)
{
    if (const Song* song = library.findByLowerPath(lowerPath, root))
        return song;
    const size_t slash = lowerPath.rfind('/');
    // Only after the first lookup fails, a name ending in ".ra" is tried again with "m" appended:
    // "x/song.ra" as "x/song.ram".
    if (lowerPath.size() > 3 && lowerPath.compare(lowerPath.size() - 3, 3, ".ra") == 0 &&
        (slash == std::string::npos || slash < lowerPath.size() - 3))
        return library.findByLowerPath(lowerPath + "m", root);
    return nullptr;
}

std::optional<LibraryFile> openLibraryFile(const Library& library, const Song& song)
{
    LibraryFile opened;
    opened.path = canonicalPath(library.absolutePath(song));
    const std::string& root = library.rootOf(song);
    const std::string& path = opened.path;
    // The canonical path must lie below the root followed by '/': root "/music" takes
    // "/music/a.mp3" but not "/music2/a.mp3", the root itself, or a place a symbolic link leads
    // out to.
    if (path.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != '/')
        return std::nullopt;
    // Never wait in open(): a FIFO put in a song's place would hold the thread until a writer
    // came. Whatever is not a regular file is not a song.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    opened.file = UniqueFd(fd);
    // fstat asks the open descriptor, not the path, so type, size and time describe the very file
    // sent even if the path is replaced meanwhile.
    if (!opened.file.valid() || ::fstat(opened.file.get(), &opened.info) != 0 ||
        !S_ISREG(opened.info.st_mode))
        return std::nullopt;
    return opened;
}

void answerFile(UniqueFd file, std::uint64_t size, time_t modified, const std::string& type,
                const Request& request, Response& response)
{
    response.setHeader("Accept-Ranges", "bytes");
    response.setHeader("Last-Modified", httpDate(modified));
    const ByteRange range = parseByteRange(request.header("Range"), size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        response.status = 416;
        // The 416 answer names the real size so the client can ask again within it.
        response.setHeader("Content-Range", "bytes */" + std::to_string(size));
        response.setContent("requested range not satisfiable\n", "text/plain; charset=utf-8");
        return;
    }
    FileBody body;
    body.length = size;
    if (range.kind == ByteRange::Kind::Partial) {
        body.offset = range.first;
        // Bounds are inclusive: 700..999 of 1000 sends 300 bytes with "Content-Range: bytes
        // 700-999/1000".
        body.length = range.last - range.first + 1;
        response.status = 206;
        response.setHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last) + "/" + std::to_string(size));
    }
    response.setHeader("Content-Type", type);
    body.file = std::move(file);
    response.file = std::move(body);
}

void answerMedia(const Library& library, const Song& song, const Request& request, Response& response)
{
    std::optional<LibraryFile> opened = openLibraryFile(library, song);
    if (!opened) {
        answerMediaNotFound(response);
        return;
    }
    // The type follows the extension the song was indexed with; size and time come from the open
    // file.
    answerFile(std::move(opened->file), static_cast<std::uint64_t>(opened->info.st_size),
               opened->info.st_mtime, mimeType(song.extension), request, response);
}

} // namespace tnk::service
