#pragma once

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

// The values the configuration hands out, as the client should store them ("&" as a plain "&").
struct ConfigValues
{
    std::string searchUrl1; // strsearchurl1
    std::string searchUrl2; // strsearchurl2
    std::string lyricUrl1;  // strsearchlyric1
    std::string lyricUrl2;  // strsearchlyric2
    std::string beginFlag;  // strbeginflag, "[" and "]" standing for "<" and ">"
    std::string endFlag;    // strendflag
    std::string defaultSinger;
};

// The demo library of the source tree this service was built from.
std::string defaultLibraryPath();

struct ServiceOptions
{
    std::string host = "127.0.0.1";
    int port = 18067; // 0: any free port
    std::string dbPath;
    std::string libraryPath = defaultLibraryPath();
    ConfigAnswerMode configAnswer = ConfigAnswerMode::Normal;

    // Overrides of the handed-out values; unset ones get the defaults of defaultConfigValues().
    std::optional<std::string> searchUrl1, searchUrl2, lyricUrl1, lyricUrl2;
    std::optional<std::string> beginFlag, endFlag, defaultSinger;
};

// The defaults: the search templates point at the engine host name "localhost" on the port the
// service actually listens on, so the engine's own links carry the engine domain.
ConfigValues defaultConfigValues(int port);

// The defaults with the options' overrides applied.
ConfigValues configValues(const ServiceOptions& options, int port);

// $XDG_DATA_HOME/tunoka-service/service.db, else ~/.local/share/tunoka-service/service.db.
std::string defaultDbPath();

struct ParseResult
{
    ServiceOptions options;
    bool showHelp = false;
    std::string error; // not empty: the command line is unusable
};

// Parses the arguments after the program name. Accepts "--name value" and "--name=value".
ParseResult parseOptions(const std::vector<std::string>& args);

std::string usageText();

} // namespace tnk::service
