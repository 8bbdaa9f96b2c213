/*
 * Helpers for the message types: a header lookup and a header replacement that ignore case, and a
 * move-only descriptor owner that closes its descriptor when destroyed or assigned over.
 */
#include "service/http/message.h"

#include "service/text/text.h"

#include <unistd.h>

namespace tnk::service {

std::string Request::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return {};
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        // The moved-from owner is left at -1, so its destructor closes nothing. The self-move
        // check keeps an owner from closing its own descriptor.
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void Response::setHeader(std::string name, std::string value)
{
    for (auto& [key, old] : headers) {
        // The first match keeps its original spelling and its place in the list; only its value
        // changes.
        if (equalsIgnoringCase(key, name)) {
            old = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

void Response::setContent(std::string content, std::string type)
{
    body = std::move(content);
    // Clearing file and stream makes the string body the one that is sent.
    file.reset();
    stream.reset();
    setHeader("Content-Type", std::move(type));
}

} // namespace tnk::service
