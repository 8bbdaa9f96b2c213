#pragma once

#include "service/convert/conversionpool.h"
#include "service/convert/convertcache.h"
#include "service/library/media.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

namespace tnk::service {

constexpr std::uint64_t DefaultConvertCacheBytes = 1ULL << 30;

struct ConvertSettings
{
    std::string cacheFolder;
    std::uint64_t cacheBytes = DefaultConvertCacheBytes;
    int threads = 1; // conversions running at once
    std::function<void(const std::string&)> warn;
};

// The media host's converter: songs the player pane cannot play become Opus in WebM. A song is
// converted once while any number of clients follow it; the finished file is kept in the cache
// folder and served from there. Nothing happens on disk before the first conversion is asked
// for.
class Converter
{
public:
    explicit Converter(ConvertSettings settings);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    struct Converted
    {
        UniqueFd file; // a finished conversion, with its size in `info`
        struct stat info
        {};
        std::shared_ptr<BodyStream> stream; // else one under way, read from its start
        bool available() const { return file.valid() || stream; }
    };
    // The converted form of a library song's file, opened. With `start` false a song not in the
    // cache gives nothing. Nothing either when the cache folder cannot be used or the conversion
    // could not start.
    Converted open(LibraryFile source, bool start = true);

    // Conversions under way now.
    std::size_t running();

private:
    bool prepared();
    void ended(const std::shared_ptr<Conversion>& conversion);

    const ConvertSettings m_settings;
    ConvertCache m_cache;
    std::mutex m_mutex;
    bool m_prepared = false;
    bool m_usable = false;
    std::unordered_map<std::string, std::weak_ptr<Conversion>> m_running;
    std::unique_ptr<ConversionPool> m_pool; // last: its threads end before the rest goes
};

} // namespace tnk::service
