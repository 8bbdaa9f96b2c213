/*
 * Builds the service's command-line parser on CLI11, with each option's callback checking its text
 * and writing the result into one ServiceOptions, so a refused value ends the parse with its own
 * message. parseOptions reverses the arguments, splitting "--name=" forms first, then parses them
 * and turns leftovers and CLI11 errors into one error string. After that it fills an empty
 * database path and library list with defaults taken from the environment and the executable's
 * location. usageText builds the same parser on throwaway options only to render its help.
 */
#include "service/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace tnk::service {

// Exact, case-sensitive match. Any other name, including an empty one, gives nullopt, which
// --config-answer turns into an error.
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

std::string demoLibraryBeside(const std::string& executablePath)
{
    // Two parent_path steps go from the executable's folder to its prefix:
    // "/opt/t/bin/tunoka-service" gives "/opt/t/share/tunoka/demo-library", while a bare name
    // gives the relative "share/tunoka/demo-library".
    const std::filesystem::path prefix = std::filesystem::path(executablePath).parent_path().parent_path();
    return (prefix / "share" / "tunoka" / "demo-library").string();
}

std::string defaultLibraryPath()
{
    // Found from where the executable is, so that an installed or unpacked tree runs anywhere.
    std::error_code error;
    // The error_code overload does not throw; where the link cannot be read, the bare program name
    // is used and the library path becomes relative to the working folder.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return demoLibraryBeside(error ? std::string("tunoka-service") : self.string());
}

int defaultThreadCount()
{
    // hardware_concurrency may report 0 when it cannot tell, and max keeps at least one I/O
    // thread.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::string defaultDbPath()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A set but empty variable counts as unset. With HOME=/home/u and no XDG_DATA_HOME the result
    // is /home/u/.local/share/tunoka-service/service.db; with neither, a file in the working
    // folder.
    if (xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        return "tunoka-service.db";
    return base + "/tunoka-service/service.db";
}

std::string defaultCacheDir()
{
    // Same order as defaultDbPath: XDG_CACHE_HOME, then HOME, then a folder relative to the
    // working folder.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg)
        return std::string(xdg) + "/tunoka-service";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/tunoka-service";
    return "tunoka-service-cache";
}

namespace {

// More serving threads than this are a typing error, not a plan.
constexpr int MaxThreads = 1024;

// Digits only (no sign, blank or base prefix) up to `max`.
std::optional<int> numberUpTo(const std::string& text, int max)
{
    // Nine digits at most keep std::stoi below int overflow, since 999999999 fits an int. Leading
    // zeros pass, so "007" is 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(text);
    return value <= max ? std::optional<int>(value) : std::nullopt;
}

// Seconds with an optional fraction ("10", "0.5"), more than 0 and at most an hour.
std::optional<std::chrono::milliseconds> secondsFrom(const std::string& text)
{
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // Four whole digits at most, so stoll cannot overflow; the hour check below still applies.
    // "5." and ".5" are refused, the first for a dot with no fraction, the second for an empty
    // whole part.
    if (whole.empty() || whole.size() > 4 || whole.find_first_not_of("0123456789") != std::string::npos ||
        fraction.find_first_not_of("0123456789") != std::string::npos ||
        (dot != std::string::npos && fraction.empty()))
        return std::nullopt;
    long long ms = std::stoll(whole) * 1000;
    // Only the first three fraction digits count, as milliseconds: "1.5" is 1500 ms and "0.1234"
    // is 123 ms.
    for (size_t i = 0, scale = 100; i < fraction.size() && i < 3; ++i, scale /= 10)
        ms += (fraction[i] - '0') * static_cast<long long>(scale);
    // "0" and "0.0004" both come to 0 ms and are refused; "3600" is accepted and "3600.001" is
    // not.
    if (ms <= 0 || ms > 3600 * 1000)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

// Bytes with an optional unit ("1073741824", "500M", "1G"; K, M, G, T are powers of 1024), from
// 1 MiB to 1 PiB.
std::optional<std::uint64_t> bytesFrom(const std::string& text)
{
    const size_t digits = text.find_first_not_of("0123456789");
    const std::string number = text.substr(0, digits);
    const std::string unit = digits == std::string::npos ? std::string() : text.substr(digits);
    // Sixteen digits at most keep stoull within 64 bits, and the unit is one character or none.
    if (number.empty() || number.size() > 16 || unit.size() > 1)
        return std::nullopt;
    const std::string units = "KMGT";
    // Units are matched case-insensitively; any other character finds npos and the value is
    // refused.
    const size_t found = unit.empty() ? 0 : units.find(static_cast<char>(std::toupper(unit[0])));
    if (found == std::string::npos)
        return std::nullopt;
    // The unit's place in "KMGT" gives the number of times to multiply by 1024: K once, M twice, G
    // three times, T four times.
    const size_t power = unit.empty() ? 0 : found + 1;
    std::uint64_t value = std::stoull(number);
    for (size_t i = 0; i < power; ++i) {
        // The check runs before each multiplication, so the value never overflows. "2048T" reaches
        // 2^41 after three steps and is refused at the fourth.
        if (value > (1ULL << 50) / 1024)
            return std::nullopt;
        value *= 1024;
    }
    // 1 MiB to 1 PiB inclusive: "1M" and "1024T" pass, "500K" (512000) is too small.
    if (value < (1ULL << 20) || value > (1ULL << 50))
        return std::nullopt;
    return value;
}

// An option whose value `store` checks and keeps; a value it refuses (CLI::ValidationError) ends the
// parse with its message as the error.
CLI::Option* addOption(CLI::App& app, const std::string& name, const std::string& valueName,
                       const std::string& description, std::function<void(const std::string&)> store)
{
    return app.add_option_function<std::string>(name, std::move(store), description)->type_name(valueName);
}

void addServerOptions(CLI::App& app, ServiceOptions& o)
{
    addOption(app, "--port", "N", "port to listen on (default 18067; 0 picks a free port)",
              [&o](const std::string& value) {
                  // 65535 is the highest TCP port; 0 passes here and means any free port.
                  const std::optional<int> port = numberUpTo(value, 65535);
                  if (!port)
                      throw CLI::ValidationError("invalid port: " + value);
                  o.port = *port;
              });
    // Host and access log are stored as given, with no check.
    app.add_option("--host", o.host, "address to listen on (default 127.0.0.1)")->type_name("ADDRESS");
    app.add_option("--db", o.dbPath,
                   "SQLite database file (default " + defaultDbPath() +
                       "), or a PostgreSQL connection URI (postgresql://user@host:port/database) that "
                       "several instances share")
        ->type_name("PATH|URI");
    // expected(1) with no extra arguments makes each --library take exactly one value, and TakeAll
    // overrides the TakeLast default so repeats add up. The default shown in the help is only
    // text; parseOptions adds the real default afterwards.
    app.add_option("--library", o.libraryPaths,
                   "music library folder (repeatable; default " + defaultLibraryPath() + ")")
        ->type_name("PATH")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag_callback(
        "--no-watch", [&o] { o.watchLibrary = false; },
        "do not watch the library folders; index their changes on SIGHUP only");
    app.add_flag_callback(
        "--index-report", [&o] { o.indexReport = true; },
        "print a line on standard output whenever the library index is complete or updated");
    addOption(app, "--workers", "N", "threads running the pages (default 16)",
              [&o](const std::string& value) {
                  // Zero passes numberUpTo but is refused here: at least one worker thread is
                  // needed.
                  const std::optional<int> workers = numberUpTo(value, MaxThreads);
                  if (!workers || *workers < 1)
                      throw CLI::ValidationError("invalid worker count: " + value);
                  o.workers = *workers;
              });
    addOption(app, "--threads", "N", "threads doing the connections' I/O (default: the number of cores)",
              [&o](const std::string& value) {
                  const std::optional<int> threads = numberUpTo(value, MaxThreads);
                  if (!threads || *threads < 1)
                      throw CLI::ValidationError("invalid thread count: " + value);
                  o.threads = *threads;
              });
    app.add_option("--access-log", o.accessLog, "access log file (\"-\": standard error; default none)")
        ->type_name("FILE");
    app.add_option("--allow-host", o.allowHosts, "a further name the Host header may give (repeatable)")
        ->type_name("NAME")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--cache-dir", o.cacheDir,
                   "folder for songs converted for the player (default " + defaultCacheDir() + ")")
        ->type_name("PATH");
    addOption(app, "--convert-cache-size", "BYTES",
              "bytes the converted songs may take, least recently used dropped first; K, M, G suffixes "
              "(default 1G)",
              [&o](const std::string& value) {
                  // bytesFrom's 1 MiB floor applies, so this cache cannot be set to zero.
                  const std::optional<std::uint64_t> bytes = bytesFrom(value);
                  if (!bytes)
                      throw CLI::ValidationError("invalid --convert-cache-size: " + value);
                  o.convertCacheBytes = *bytes;
              });
    addOption(app, "--search-cache-size", "BYTES",
              "memory for the matches of recent collection searches on PostgreSQL; K, M, G suffixes, "
              "0 for none (default 16M)",
              [&o](const std::string& value) {
                  // "0" is taken before bytesFrom because bytesFrom refuses anything below 1 MiB;
                  // "00" or "0M" still reach bytesFrom and are refused.
                  const std::optional<std::uint64_t> bytes =
                      value == "0" ? std::optional<std::uint64_t>(0) : bytesFrom(value);
                  if (!bytes)
                      throw CLI::ValidationError("invalid --search-cache-size: " + value);
                  o.searchCacheBytes = *bytes;
              });
}

// Limits of one request and of the whole server; see HttpLimits.
void addLimitOptions(CLI::App& app, ServiceOptions& o)
{
    struct Duration
    {
        const char* option;
        const char* description;
        std::chrono::milliseconds* value;
    };
    // The options that take seconds share one parser, and each entry points at the field it fills.
    const Duration durations[] = {
        {"--request-timeout", "seconds a whole request may take from its first byte (default 10)",
         &o.limits.requestTimeout},
        {"--idle-timeout", "seconds a kept-alive connection may wait for its next request (default 5)",
         &o.limits.idleTimeout},
    };
    for (const Duration& entry : durations) {
        // The pointer and the name are copied into the callback because the array goes away when
        // this function returns, while the callbacks run later during parse.
        std::chrono::milliseconds* target = entry.value;
        const std::string name = entry.option;
        addOption(app, name, "SECONDS", entry.description, [target, name](const std::string& value) {
            const auto seconds = secondsFrom(value);
            if (!seconds)
                throw CLI::ValidationError("invalid " + name + ": " + value);
            *target = *seconds;
        });
    }
    // Each integer option carries its own inclusive range and a store function that writes the
    // checked value into its field.
    struct Count
    {
        const char* option;
        const char* description;
        int min;
        int max;
        std::function<void(int)> store;
    };
    const Count counts[] = {
        {"--max-header-bytes", "bytes of request line and headers together (default 16384)", 1024, 1 << 20,
         [&o](int n) {
             o.limits.maxHeaderBytes = static_cast<size_t>(n);
         }},
        {"--max-body-bytes", "bytes of a request body (default 1048576)", 1024, 1 << 30,
         [&o](int n) {
             o.limits.maxBodyBytes = static_cast<size_t>(n);
         }},
        {"--max-connections", "connections open at once; more are closed at once (default 4096)", 1, 1000000,
         [&o](int n) {
             o.limits.maxConnections = static_cast<size_t>(n);
         }},
        {"--max-notice-rows", "newest rows kept in each notice table (default 100000)", 1, 100000000,
         [&o](int n) {
             o.maxNoticeRows = n;
         }},
        {"--max-songs-per-client", "songs one client may collect (default 10000)", 1, 100000000,
         [&o](int n) {
             o.maxSongsPerClient = n;
         }},
    };
    for (const Count& entry : counts) {
        // A copy of the whole entry lives in the callback. Its store functions hold `o` by
        // reference, so `o` must outlive every parse of `app`.
        const Count limits = entry;
        addOption(app, entry.option, "N", entry.description, [limits](const std::string& value) {
            const std::optional<int> n = numberUpTo(value, limits.max);
            // numberUpTo enforces the upper bound and this line enforces the lower one, for
            // example 1024 for --max-header-bytes.
            if (!n || *n < limits.min)
                throw CLI::ValidationError("invalid " + std::string(limits.option) + ": " + value);
            limits.store(*n);
        });
    }
}

void addConfigOptions(CLI::App& app, ServiceOptions& o)
{
    addOption(app, "--config-answer", "MODE", "normal | restart | no-records | no-separator",
              [&o](const std::string& value) {
                  const std::optional<ConfigAnswerMode> mode = configAnswerModeFromName(value);
                  if (!mode)
                      throw CLI::ValidationError("invalid --config-answer mode: " + value);
                  o.configAnswer = *mode;
              });
    struct Override
    {
        const char* option;
        const char* record;
        std::optional<std::string>* value;
    };
    // The record names appear only in the help text.
    const Override overrides[] = {
        {"--search-url1", "strsearchurl1", &o.searchUrl1},
        {"--search-url2", "strsearchurl2", &o.searchUrl2},
        {"--lyric-url1", "strsearchlyric1", &o.lyricUrl1},
        {"--lyric-url2", "strsearchlyric2", &o.lyricUrl2},
        {"--begin-flag", "strbeginflag", &o.beginFlag},
        {"--end-flag", "strendflag", &o.endFlag},
        {"--default-singer", "defaultsinger", &o.defaultSinger},
    };
    for (const Override& entry : overrides) {
        std::optional<std::string>* target = entry.value;
        // Any text is accepted, an empty one included; setting the optional is what marks the
        // value as given.
        addOption(app, entry.option, "TEXT", std::string("value handed out as ") + entry.record,
                  [target](const std::string& value) { *target = value; });
    }
}

// The command line's options, each writing into `o`.
void defineOptions(CLI::App& app, ServiceOptions& o, bool& showHelp)
{
    // With no arguments this removes CLI11's own help flag, so -h and --help set showHelp below
    // instead of ending the parse.
    app.set_help_flag();
    // Left-over arguments are reported by parseOptions in its own words.
    app.allow_extras();
    // option_defaults applies only to options added after it, so it must come before the add*
    // calls. That order lets a repeated option keep its last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.get_formatter()->column_width(26);
    app.footer("Handed-out values are sent as given, with &, < and > written as markup entities.");
    app.add_flag("-h,--help", showHelp, "show this text and exit");
    addServerOptions(app, o);
    addLimitOptions(app, o);
    addConfigOptions(app, o);
}

// The arguments from the back, as CLI11 takes them. "--name=" of an option that takes a value is
// split into the name and an empty value: CLI11 would take the next argument as the value instead.
std::vector<std::string> reversedArguments(const CLI::App& app, const std::vector<std::string>& args)
{
    std::vector<std::string> reversed;
    // Each argument yields at least one entry, and each split "--name=" yields two.
    reversed.reserve(args.size() + 1);
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg) {
        const size_t equals = arg->find('=');
        // The form matched is an argument starting with "--" whose first "=" is its last
        // character. An unknown name finds no option, so the argument passes on whole and is later
        // reported as left over.
        const CLI::Option* option = arg->rfind("--", 0) == 0 && equals == arg->size() - 1
                                        ? app.get_option_no_throw(arg->substr(0, equals))
                                        : nullptr;
        // A minimum above zero means the option takes a value; a flag written as "--no-watch=" is
        // passed on unchanged.
        if (option && option->get_expected_min() > 0) {
            // The empty value goes in first because the vector is reversed. ["--host=", "x"]
            // becomes ["x", "", "--host"], so host is set to "" and "x" is left over.
            reversed.emplace_back();
            reversed.push_back(arg->substr(0, equals));
        } else {
            reversed.push_back(*arg);
        }
    }
    return reversed;
}

const char* const Description = "The companion HTTP service of the Tunoka client.";

} // namespace

ParseResult parseOptions(const std::vector<std::string>& args)
{
    ParseResult result;
    CLI::App app(Description, "tunoka-service");
    // The callbacks write straight into result.options, which outlives app for the whole parse.
    defineOptions(app, result.options, result.showHelp);
    try {
        app.parse(reversedArguments(app, args));
        // allow_extras keeps CLI11 from failing on these leftovers; only the first one is named in
        // the error.
        if (const std::vector<std::string> extra = app.remaining(); !extra.empty())
            result.error = "unknown option: " + extra.front();
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11's message starts with the option's name and a colon.
        const std::string message = e.what();
        // A value-taking option left last with nothing after it lands here. This catch must come
        // before ParseError, from which ArgumentMismatch derives.
        result.error = "option " + message.substr(0, message.find(':')) + " needs a value";
    } catch (const CLI::ParseError& e) {
        // Includes each ValidationError thrown by the callbacks, so their messages become the
        // error as written.
        result.error = e.what();
    }
    // Defaults are filled even when an error was set. An explicit "--db=" also ends up with the
    // default, since its empty value cannot be told apart from none.
    if (result.options.dbPath.empty())
        result.options.dbPath = defaultDbPath();
    if (result.options.libraryPaths.empty())
        result.options.libraryPaths.push_back(defaultLibraryPath());
    return result;
}

std::string usageText()
{
    // defineOptions needs fields to bind to, so a ParseResult that is never read provides them.
    ParseResult unused;
    CLI::App app(Description, "tunoka-service");
    defineOptions(app, unused.options, unused.showHelp);
    return app.help();
}

} // namespace tnk::service
