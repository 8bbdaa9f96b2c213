#include "service/options.h"

#include <cstdlib>
#include <map>

namespace tnk::service {

std::optional<ConfigAnswerMode> configAnswerModeFromName(const std::string& name)
{
    if (name == "normal")
        return ConfigAnswerMode::Normal;
    if (name == "restart")
        return ConfigAnswerMode::Restart;
    if (name == "no-records")
        return ConfigAnswerMode::NoRecords;
    if (name == "no-separator")
        return ConfigAnswerMode::NoSeparator;
    return std::nullopt;
}

std::string defaultLibraryPath()
{
    return TUNOKA_DEMO_LIBRARY;
}

std::string defaultDbPath()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        return "tunoka-service.db";
    return base + "/tunoka-service/service.db";
}

namespace {

bool parsePort(const std::string& text, int& port)
{
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535)
        return false;
    port = value;
    return true;
}

// The options that change one value of the configuration answer.
using Overrides = std::map<std::string, std::optional<std::string>*>;

Overrides overridesOf(ServiceOptions& o)
{
    return {
        {"--search-url1", &o.searchUrl1},       {"--search-url2", &o.searchUrl2},
        {"--lyric-url1", &o.lyricUrl1},         {"--lyric-url2", &o.lyricUrl2},
        {"--begin-flag", &o.beginFlag},         {"--end-flag", &o.endFlag},
        {"--default-singer", &o.defaultSinger},
    };
}

bool isOption(const Overrides& overrides, const std::string& name)
{
    return name == "--port" || name == "--host" || name == "--db" || name == "--library" ||
           name == "--config-answer" || overrides.count(name) > 0;
}

// Sets option `name`, one that isOption knows, to `value`; the error when the value is not valid.
std::optional<std::string> setOption(ServiceOptions& o, const Overrides& overrides, const std::string& name,
                                     const std::string& value)
{
    if (name == "--port") {
        if (!parsePort(value, o.port))
            return "invalid port: " + value;
    } else if (name == "--host") {
        o.host = value;
    } else if (name == "--db") {
        o.dbPath = value;
    } else if (name == "--library") {
        o.libraryPath = value;
    } else if (name == "--config-answer") {
        const auto mode = configAnswerModeFromName(value);
        if (!mode)
            return "invalid --config-answer mode: " + value;
        o.configAnswer = *mode;
    } else {
        *overrides.at(name) = value;
    }
    return std::nullopt;
}

} // namespace

ParseResult parseOptions(const std::vector<std::string>& args)
{
    ParseResult result;
    ServiceOptions& o = result.options;
    const Overrides overrides = overridesOf(o);

    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "--help" || name == "-h") {
            result.showHelp = true;
            continue;
        }
        if (!isOption(overrides, name)) {
            result.error = "unknown option: " + args[i];
            return result;
        }
        if (!value && i + 1 < args.size())
            value = args[++i];
        if (!value) {
            result.error = "option " + name + " needs a value";
            return result;
        }
        if (std::optional<std::string> error = setOption(o, overrides, name, *value)) {
            result.error = *error;
            return result;
        }
    }
    if (o.dbPath.empty())
        o.dbPath = defaultDbPath();
    return result;
}

std::string usageText()
{
    return "Usage: tunoka-service [options]\n"
           "  --port N               port to listen on (default 18067; 0 picks a free port)\n"
           "  --host ADDRESS         address to listen on (default 127.0.0.1)\n"
           "  --db PATH              SQLite database file (default " +
           defaultDbPath() +
           ")\n"
           "  --library PATH         music library folder (default " +
           defaultLibraryPath() +
           ")\n"
           "  --config-answer MODE   normal | restart | no-records | no-separator\n"
           "  --search-url1 TEXT     value handed out as strsearchurl1\n"
           "  --search-url2 TEXT     value handed out as strsearchurl2\n"
           "  --lyric-url1 TEXT      value handed out as strsearchlyric1\n"
           "  --lyric-url2 TEXT      value handed out as strsearchlyric2\n"
           "  --begin-flag TEXT      value handed out as strbeginflag\n"
           "  --end-flag TEXT        value handed out as strendflag\n"
           "  --default-singer TEXT  value handed out as defaultsinger\n"
           "Handed-out values are sent as given, with &, < and > written as markup entities.\n";
}

} // namespace tnk::service
