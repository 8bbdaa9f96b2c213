/*
 * Turns a library song into its converted form: from the cache when finished, otherwise by joining
 * the conversion of that song already running or starting a new one on the pool. The cache folder
 * is set up on the first request, and the pool is made on the first conversion. The pool's
 * callback ended() keeps a finished file in the cache, warns about a failure, and drops the song's
 * entry from the running map.
 */
#include "service/convert/converter.h"

extern "C" {
#include <libavutil/log.h>
}

namespace tnk::service {

Converter::Converter(ConvertSettings settings)
    : m_settings(std::move(settings)), m_cache(m_settings.cacheFolder, m_settings.cacheBytes)
{}

Converter::~Converter() = default;

bool Converter::prepared()
{
    // The outcome of the first set-up is kept, so an unusable folder is reported once and not
    // tried again.
    if (m_prepared)
        return m_usable;
    m_prepared = true;
    // A damaged song is reported once, in the service's own words, not in FFmpeg's many lines.
    av_log_set_level(AV_LOG_QUIET);
    std::string error;
    m_usable = m_cache.prepare(error);
    if (!m_usable && m_settings.warn)
        m_settings.warn(error + "; songs are not converted");
    return m_usable;
}

Converter::Converted Converter::open(LibraryFile source, bool start)
{
    std::lock_guard lock(m_mutex);
    Converted converted;
    if (!prepared())
        return converted;
    const std::string key = ConvertCache::keyOf(source.path, source.info);
    converted.file = m_cache.open(key, converted.info);
    // With `start` false a miss returns an empty Converted rather than starting a conversion.
    if (converted.file.valid() || !start)
        return converted;
    // An entry whose conversion is gone, failed or stopped gives no follower, and a new conversion
    // replaces it below.
    if (const auto found = m_running.find(key); found != m_running.end()) {
        if (const std::shared_ptr<Conversion> conversion = found->second.lock()) {
            // Joining reads the conversion from its first byte, whatever it has written so far.
            if ((converted.stream = Conversion::follow(conversion)))
                return converted;
        }
    }
    CacheTemporary target = m_cache.create(key);
    if (!target.valid()) {
        if (m_settings.warn)
            m_settings.warn("no file for a conversion in " + m_cache.folder());
        return converted;
    }
    auto conversion =
        std::make_shared<Conversion>(key, std::move(source.file), source.path, std::move(target));
    // The follower is taken before the pool gets the conversion, so the first step cannot find it
    // without readers and stop it.
    converted.stream = Conversion::follow(conversion);
    m_running[key] = conversion;
    // The pool is made on the first conversion, with the configured thread count.
    if (!m_pool) {
        m_pool = std::make_unique<ConversionPool>(
            m_settings.threads, [this](const std::shared_ptr<Conversion>& ended) { this->ended(ended); });
    }
    m_pool->add(std::move(conversion));
    return converted;
}

std::size_t Converter::running()
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const auto& [key, conversion] : m_running)
        count += conversion.expired() ? 0 : 1;
    return count;
}

void Converter::ended(const std::shared_ptr<Conversion>& conversion)
{
    std::lock_guard lock(m_mutex);
    // Stopped conversions are neither kept nor reported; their file goes with them.
    const Conversion::State state = conversion->state();
    if (state == Conversion::State::Finished)
        m_cache.keep(conversion->target(), conversion->key());
    else if (state == Conversion::State::Failed && m_settings.warn)
        m_settings.warn("cannot convert " + conversion->sourcePath() + ": " + conversion->error());
    const auto found = m_running.find(conversion->key());
    // A newer conversion of the same key may have replaced this one in the map, and its entry must
    // stay.
    if (found != m_running.end() && found->second.lock() == conversion)
        m_running.erase(found);
}

} // namespace tnk::service
