/*
 * Answers a request for a song in its converted form: a cached conversion goes out as a file with
 * ranges, one under way goes out as a stream with no length and no range, and a GET that cannot
 * get either gets a 503.
 */
#include "service/convert/convertedmedia.h"

#include "service/library/media.h"

namespace tnk::service {

namespace {

constexpr const char* ConvertedType = "audio/webm";

// The head of a conversion's answer without its body, for HEAD.
class NoBody : public BodyStream
{
public:
    Part read(char*, std::size_t) override { return {}; }
    void onReady(std::function<void()> ready) override { ready(); }
};

} // namespace

void answerConverted(Converter& converter, const Library& library, const Song& song, const Request& request,
                     Response& response)
{
    std::optional<LibraryFile> source = openLibraryFile(library, song);
    if (!source) {
        answerMediaNotFound(response);
        return;
    }
    // Read before `source` is moved into the converter, and sent as the file's modification time.
    const time_t modified = source->info.st_mtime;
    // A HEAD starts no conversion: it only finds a finished one in the cache.
    const bool head = request.method == "HEAD";
    Converter::Converted converted = converter.open(std::move(*source), !head);
    if (converted.file.valid()) {
        answerFile(std::move(converted.file), static_cast<std::uint64_t>(converted.info.st_size), modified,
                   ConvertedType, request, response);
        return;
    }
    // A HEAD with nothing cached also lands below and gets the head of a conversion under way,
    // with an empty body.
    if (!converted.stream && !head) {
        response.status = 503;
        response.setContent("conversion unavailable\n", "text/plain; charset=utf-8");
        return;
    }
    // Under way: no range yet, and nothing a cache should keep.
    response.setHeader("Content-Type", ConvertedType);
    response.setHeader("Accept-Ranges", "none");
    response.setHeader("Cache-Control", "no-store");
    // NoBody reports the end at once, so a HEAD answer sends no bytes.
    response.stream = head ? std::make_shared<NoBody>() : std::move(converted.stream);
}

} // namespace tnk::service
