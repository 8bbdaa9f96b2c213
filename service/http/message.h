#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tnk::service {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request as the pages see it: the target exactly as sent (a song address with its own "?"
// stays inside our query), the headers, and a body that has passed the size limit.
struct Request
{
    std::string method;
    std::string target;
    std::string path;  // the target before its first "?", not decoded
    std::string query; // the target after its first "?", not decoded
    HeaderList headers;
    std::string body;
    std::string remoteAddress;

    // The first header of that name (compared without regard to case); empty when absent.
    std::string header(std::string_view name) const;
};

// A file descriptor closed when it goes out of scope.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Part of an open file sent as the body, straight from the file to the socket.
struct FileBody
{
    UniqueFd file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// A body made while it is sent, whose length is not known when the answer starts. It goes out in
// chunks (to an HTTP/1.0 client: until the connection closes) under the same stall limit as any
// answer, whether the client or the producer stalls. Dropping it tells the producer that nobody
// reads any more.
class BodyStream
{
public:
    virtual ~BodyStream() = default;

    struct Part
    {
        std::size_t bytes = 0; // copied into the buffer
        bool pending = false;  // nothing yet, more to come: wait for onReady
        bool end() const { return bytes == 0 && !pending; }
    };
    // Copies up to `capacity` bytes that are ready. Called on one thread at a time.
    virtual Part read(char* buffer, std::size_t capacity) = 0;
    // After a pending read: calls `ready` once, on any thread, when a read may give more or the end.
    virtual void onReady(std::function<void()> ready) = 0;
};

struct Response
{
    int status = 200;
    HeaderList headers;
    std::string body;                   // used when there is neither a file nor a stream
    std::optional<FileBody> file;       // the body, when set
    std::shared_ptr<BodyStream> stream; // the body, when set: its length is unknown

    void setHeader(std::string name, std::string value);
    void setContent(std::string content, std::string type);
    std::uint64_t bodyLength() const { return file ? file->length : body.size(); }
};

} // namespace tnk::service
