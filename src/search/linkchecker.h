#pragma once

#include <QString>
#include <QStringList>

namespace tnk {

// One song link's check, answered before the caller goes on: 1 when the link is valid, -1 when it
// is not or a stop was requested. The search and the lyric pane's collected songs ask it.
class LinkChecker
{
public:
    virtual ~LinkChecker() = default;
    virtual int chkSongUrl(const QString& url) = 0;
    // The links that may be asked next, in the order they would be asked: a checker may start
    // their checks ahead, but answers as if each were checked only when asked. Any earlier list
    // is replaced; an empty list says that none of it will be asked any more.
    virtual void expectChecks(const QStringList& links) { Q_UNUSED(links); }
};

} // namespace tnk
