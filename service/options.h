#pragma once

#include "service/http/limits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tnk::service {

// What the configuration address answers. Only `Normal` is a working configuration; the others
// exist so that the client's handling of bad answers can be exercised against a real server.
enum class ConfigAnswerMode
{
    Normal,      // the records
    Restart,     // "restart|@|true\" first, then the records
    NoRecords,   // an error page with no "\" at all
    NoSeparator, // records separated by "\" but without any "|@|"
};

std::optional<ConfigAnswerMode> configAnswerModeFromName(const std::string& name);

// The demo library installed with the service: share/tunoka/demo-library beside the folder that
// holds the executable (the build tree links the source tree's library to the same place).
std::string defaultLibraryPath();
// The same for an executable at `executablePath`.
std::string demoLibraryBeside(const std::string& executablePath);

// The machine's processor cores, at least 1.
int defaultThreadCount();

// $XDG_CACHE_HOME/tunoka-service, else ~/.cache/tunoka-service.
std::string defaultCacheDir();

struct ServiceOptions
{
    std::string host = "127.0.0.1";
    int port = 18067; // 0: any free port
    std::string dbPath;
    // Music library folders, each --library adding one. The first one's songs are under "/media/",
    // the others' under "/media2/", "/media3/", ... (see mediaFolder()).
    std::vector<std::string> libraryPaths;
    bool watchLibrary = true; // false: changes are indexed only on SIGHUP
    // The index's lines ("library indexed: ...") on standard output for scripts and tests, rather
    // than with the messages on standard error.
    bool indexReport = false;
    ConfigAnswerMode configAnswer = ConfigAnswerMode::Normal;

    int threads = defaultThreadCount();  // threads doing the connections' I/O
    int workers = 16;                    // threads running the pages (which may wait for the database)
    std::string accessLog;               // empty: no access log; "-": standard error
    std::vector<std::string> allowHosts; // further names the Host header may give
    HttpLimits limits;
    long long maxNoticeRows = 100000;    // newest rows kept in each notice table
    long long maxSongsPerClient = 10000; // songs one client may collect
    // Where converted songs are kept, and how much they may take together.
    std::string cacheDir = defaultCacheDir();
    std::uint64_t convertCacheBytes = 1ULL << 30;
    // Memory for the matches of recent collection searches (PostgreSQL only); 0: none.
    std::uint64_t searchCacheBytes = 16ULL << 20;

    // Overrides of the handed-out values; unset ones get the defaults of defaultConfigValues().
    std::optional<std::string> searchUrl1, searchUrl2, lyricUrl1, lyricUrl2;
    std::optional<std::string> beginFlag, endFlag, defaultSinger;
};

// $XDG_DATA_HOME/tunoka-service/service.db, else ~/.local/share/tunoka-service/service.db.
std::string defaultDbPath();

struct ParseResult
{
    ServiceOptions options;
    bool showHelp = false;
    std::string error; // not empty: the command line is unusable
};

// Parses the arguments after the program name. Accepts "--name value" and "--name=value"; of an
// option given twice the last value counts, except --allow-host and --library, which add one each
// time. With no --library the demo library is served.
ParseResult parseOptions(const std::vector<std::string>& args);

std::string usageText();

} // namespace tnk::service
