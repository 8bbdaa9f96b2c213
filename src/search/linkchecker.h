#pragma once

#include <QString>

namespace tnk {

// One song link's check, answered before the caller goes on: 1 when the link is valid, -1 when it
// is not or a stop was requested. The search and the lyric pane's collected songs ask it.
class LinkChecker
{
public:
    virtual ~LinkChecker() = default;
    virtual int chkSongUrl(const QString& url) = 0;
};

} // namespace tnk
