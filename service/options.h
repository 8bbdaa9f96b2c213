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
