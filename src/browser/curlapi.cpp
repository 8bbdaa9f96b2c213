/*
 * Loads libcurl at run time and resolves the functions the program calls into one CurlApi table.
 * The first call to curlApi runs loadCurl through a function-local static, so the load happens
 * once per process, even under concurrent first calls. loadCurl loads the library, fills the table
 * through takeAll and take, then runs curl_global_init. If any of these steps fails, the empty
 * result is cached too, and no later call tries again.
 */
#include "curlapi.h"

#include <QLibrary>
#include <optional>

namespace tnk {

Q_LOGGING_CATEGORY(lcCurl, "tnk.curl", QtWarningMsg)

namespace {

// Casts the resolved symbol to the pointer type of the table entry; a missing symbol leaves the
// entry null and logs its name.
template <typename Function> bool take(QLibrary& library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function)
        qCWarning(lcCurl, "libcurl has no %s", name);
    return function != nullptr;
}

bool takeAll(QLibrary& library, CurlApi& api)
{
    // The && chain stops at the first missing function, so only that one is warned about and the
    // entries after it stay null.
    return take(library, "curl_easy_init", api.easy_init) &&
           take(library, "curl_easy_setopt", api.easy_setopt) &&
           take(library, "curl_easy_getinfo", api.easy_getinfo) &&
           take(library, "curl_easy_cleanup", api.easy_cleanup) &&
           take(library, "curl_easy_strerror", api.easy_strerror) &&
           take(library, "curl_multi_init", api.multi_init) &&
           take(library, "curl_multi_setopt", api.multi_setopt) &&
           take(library, "curl_multi_add_handle", api.multi_add_handle) &&
           take(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
           take(library, "curl_multi_perform", api.multi_perform) &&
           take(library, "curl_multi_poll", api.multi_poll) &&
           take(library, "curl_multi_wakeup", api.multi_wakeup) &&
           take(library, "curl_multi_info_read", api.multi_info_read) &&
           take(library, "curl_multi_cleanup", api.multi_cleanup) &&
           take(library, "curl_share_init", api.share_init) &&
           take(library, "curl_share_setopt", api.share_setopt) &&
           take(library, "curl_share_cleanup", api.share_cleanup) &&
           take(library, "curl_slist_append", api.slist_append) &&
           take(library, "curl_slist_free_all", api.slist_free_all) && take(library, "curl_url", api.url) &&
           take(library, "curl_url_set", api.url_set) && take(library, "curl_url_get", api.url_get) &&
           take(library, "curl_url_cleanup", api.url_cleanup) && take(library, "curl_free", api.free);
}

std::optional<CurlApi> loadCurl()
{
    // Stays loaded: only unload() would unload it.
    QLibrary library(QStringLiteral("curl"), 4);
    if (!library.load()) {
        qCWarning(lcCurl, "libcurl not loaded: %s", qUtf8Printable(library.errorString()));
        return std::nullopt;
    }
    CurlApi api{};
    using GlobalInit = decltype(&curl_global_init);
    GlobalInit globalInit = nullptr;
    // curl_global_init is resolved on its own because it is called only here and is not kept in
    // the table.
    if (!takeAll(library, api) || !take(library, "curl_global_init", globalInit))
        return std::nullopt;
    // Runs before the table is returned, so every caller of curlApi finds libcurl already
    // initialised.
    globalInit(CURL_GLOBAL_DEFAULT);
    return api;
}

} // namespace

const CurlApi* curlApi()
{
    // The static is initialised once, in a way that is safe across threads; a failed load is
    // cached as nullopt, so each later call returns null.
    static const std::optional<CurlApi> api = loadCurl();
    return api ? &*api : nullptr;
}

} // namespace tnk
