/*
 * Formats common-log-format lines and writes them to a log shared by all threads. commonLogLine
 * stamps the time in UTC and passes the remote address and request line through appendLogSafe.
 * AccessLog::open picks standard error for "-" or appends to a file, and write takes a mutex and
 * flushes after each line.
 */
#include "service/http/accesslog.h"

#include <cerrno>
#include <cstring>

namespace tnk::service {

namespace {

void appendLogSafe(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Control bytes, non-ASCII bytes, the quote and the backslash become \xHH; for example, a
        // newline (0x0A) is written as \x0a. The backslash is escaped too, so a literal \x in the
        // input cannot pass for an escape.
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

} // namespace

std::string commonLogLine(std::string_view remote, std::time_t when, std::string_view requestLine, int status,
                          std::uint64_t bytes)
{
    std::tm parts{};
    gmtime_r(&when, &parts);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S +0000", &parts);

    std::string line;
    line.reserve(remote.size() + requestLine.size() + 64);
    appendLogSafe(line, remote.empty() ? std::string_view("-") : remote);
    line += " - - [";
    line += stamp;
    line += "] \"";
    appendLogSafe(line, requestLine.empty() ? std::string_view("-") : requestLine);
    line += "\" ";
    line += std::to_string(status);
    line += ' ';
    // Zero bytes is logged as "-".
    line += bytes == 0 ? std::string("-") : std::to_string(bytes);
    return line;
}

std::unique_ptr<AccessLog> AccessLog::open(const std::string& path, std::string& error)
{
    if (path == "-")
        return std::unique_ptr<AccessLog>(new AccessLog(stderr, false));
    std::FILE* file = std::fopen(path.c_str(), "ae");
    if (!file) {
        error = "cannot open the access log " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<AccessLog>(new AccessLog(file, true));
}

AccessLog::~AccessLog()
{
    // Only a file this object opened is closed; standard error stays open.
    if (m_owned)
        std::fclose(m_file);
}

void AccessLog::write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fputc('\n', m_file);
    // Each line is flushed at once.
    std::fflush(m_file);
}

} // namespace tnk::service
