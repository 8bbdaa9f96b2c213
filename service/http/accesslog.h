#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tnk::service {

// One line of the common log format:
//   127.0.0.1 - - [13/Dec/2026:15:04:05 +0000] "GET /m?word=a HTTP/1.1" 200 5120
// The request line is "-" when none was read; bytes outside printable ASCII and the quote are
// written as \xHH so that a request can never forge a line of its own.
std::string commonLogLine(std::string_view remote, std::time_t when, std::string_view requestLine, int status,
                          std::uint64_t bytes);

// Where the access log goes: a file (appended to) or standard error. Lines from all threads,
// whole and in order.
class AccessLog
{
public:
    // "-" is standard error. Null, with `error` set, when the file cannot be opened.
    static std::unique_ptr<AccessLog> open(const std::string& path, std::string& error);
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void write(const std::string& line);

private:
    AccessLog(std::FILE* file, bool owned) : m_file(file), m_owned(owned) {}

    std::mutex m_mutex;
    std::FILE* m_file;
    bool m_owned;
};

} // namespace tnk::service
