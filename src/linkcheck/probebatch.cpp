#include "probebatch.h"

#include "browser/browserwait.h"
#include "headerrequest.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace tnk {

namespace {
// How long one round of waiting for the sockets may last before pending events are handled, and
// how often the event loop moves the transfers on between takes.
constexpr int PollMs = 10;
} // namespace

ProbeBatch::ProbeBatch(const StopRequest& stop, QObject* parent) : QObject(parent), m_stop(stop)
{
    m_ticker.setInterval(PollMs);
    connect(&m_ticker, &QTimer::timeout, this, &ProbeBatch::drive);
}

ProbeBatch::~ProbeBatch()
{
    m_links.clear(); // off the multi handle before that goes
    closeMultiHandle(m_multi);
}

void ProbeBatch::setTimeLimits(int connectMs, int headersMs)
{
    m_connectMs = connectMs;
    m_headersMs = headersMs;
}

void ProbeBatch::setAtOnce(int atOnce)
{
    m_atOnce = std::max(1, atOnce);
}

void ProbeBatch::expect(const QStringList& links)
{
    cancel();
    for (const QString& url : links)
        m_links.push_back({url, nullptr});
    startProbes();
}

bool ProbeBatch::isNext(const QString& url) const
{
    return !m_links.empty() && m_links.front().url == url;
}

int ProbeBatch::running() const
{
    int count = 0;
    for (const Link& link : m_links)
        count += link.request && !link.request->finished();
    return count;
}

void ProbeBatch::startProbes()
{
    // Nothing more is sent once a stop is asked for: every later verdict is -1 without a probe.
    if (m_stop.requested())
        return;
    // The handle, and libcurl with it, only once there are links to probe.
    if (!m_multi && !m_links.empty())
        m_multi = newMultiHandle();
    int place = 0;
    for (Link& link : m_links) {
        if (place++ == m_atOnce)
            break;
        if (!link.request) {
            // The song's own address goes out as the agent name, as with a single probe.
            link.request = std::make_unique<HeaderRequest>(link.url, link.url, m_connectMs, m_headersMs);
            link.request->start(m_multi); // without a multi handle it ends at once, unanswered
        }
    }
    if (m_multi)
        driveRequests(m_multi);
    if (running() > 0)
        m_ticker.start();
    else
        m_ticker.stop();
}

void ProbeBatch::drive()
{
    if (m_stop.requested() || waitsAbandoned()) {
        cancel();
        return;
    }
    driveRequests(m_multi);
    if (running() == 0)
        m_ticker.stop();
}

QString ProbeBatch::take()
{
    if (m_links.empty())
        return QString();
    const QPointer<ProbeBatch> self(this);
    const std::uint64_t generation = m_generation;
    // As a single probe does before it sends: pending events first, and a stop seen there ends it.
    yieldOnce();
    if (!self || m_generation != generation)
        return QString();
    if (m_stop.requested()) {
        cancel();
        return QString();
    }
    startProbes();
    const HeaderRequest* request = m_links.front().request.get();
    while (!request->finished()) {
        waitForRequests(m_multi, PollMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The links may have been replaced or dropped while events ran.
        if (!self || m_generation != generation)
            return QString();
        if (m_stop.requested() || waitsAbandoned()) {
            cancel();
            return QString();
        }
        driveRequests(m_multi);
    }
    if (!request->answered()) {
        qCInfo(lcLinkCheck, "probe failed (%s): %s",
               m_multi && request->isValid() ? "无法连接服务器" : "无法创建连接",
               qUtf8Printable(request->url()));
    }
    const QString block = request->receivedBlock();
    m_links.pop_front();
    ++m_generation;
    startProbes();
    return block;
}

void ProbeBatch::cancel()
{
    m_links.clear();
    ++m_generation;
    m_ticker.stop();
}

} // namespace tnk
