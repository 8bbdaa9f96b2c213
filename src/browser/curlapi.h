#pragma once

#include <QLoggingCategory>
#include <curl/curl.h>

namespace tnk {

// libcurl's load and its failures (QT_LOGGING_RULES="tnk.curl.info=true").
Q_DECLARE_LOGGING_CATEGORY(lcCurl)

// The libcurl functions the program calls, loaded with libcurl at its first use rather than with
// the program: libcurl brings some twenty libraries of its own (TLS, SSH, LDAP, Kerberos), which
// would otherwise be mapped and relocated before main() and so before the splash.
struct CurlApi
{
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_setopt) multi_setopt;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_wakeup) multi_wakeup;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_share_init) share_init;
    decltype(&curl_share_setopt) share_setopt;
    decltype(&curl_share_cleanup) share_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_free) free;
};

// libcurl's functions, loaded and initialised on the first call (from any thread); null when
// libcurl or one of its functions cannot be found (one warning says why), which the callers take
// as a request that could not be made.
const CurlApi* curlApi();

} // namespace tnk
