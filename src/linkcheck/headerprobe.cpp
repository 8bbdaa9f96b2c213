#include "headerprobe.h"

#include "browser/browserwait.h"
#include "headerblock.h"

#include <QCoreApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {
// How long one round of waiting for the sockets may last before pending events are handled.
constexpr int PollMs = 10;
} // namespace

HeaderProbe::HeaderProbe(const StopRequest& stop, QObject* parent) : QObject(parent), m_stop(stop) {}

HeaderProbe::~HeaderProbe()
{
    closeHandles();
}

void HeaderProbe::setTimeLimits(int connectMs, int headersMs)
{
    m_connectMs = connectMs;
    m_headersMs = headersMs;
}

void HeaderProbe::closeHandles()
{
    hRequest.reset(); // off the multi handle before that goes
    closeMultiHandle(hInternet);
    hInternet = nullptr;
}

void HeaderProbe::iCancel()
{
    bRequestOpen = 0;
    closeHandles();
}

void HeaderProbe::Execute()
{
    const QPointer<HeaderProbe> self(this);
    bRequestOpen = -1;
    yieldOnce();
    if (!self)
        return;
    if (m_stop.requested()) {
        iCancel();
        return;
    }

    // The previous probe's handles go before new ones open; a probe still waiting further up
    // the stack sees that it has been replaced and leaves the state to this one.
    closeHandles();
    const std::uint64_t generation = ++m_generation;
    strHeaders.clear();
    hInternet = newMultiHandle();
    hRequest = std::make_unique<HeaderRequest>(URL, strAgent, m_connectMs, m_headersMs);
    if (bRequestOpen != -1) {
        iCancel();
        return;
    }
    if (!hInternet || !hRequest->isValid()) {
        fail(u"无法创建连接"_s);
        return;
    }
    hRequest->start(hInternet);
    switch (waitForAnswer(self, generation)) {
    case WaitEnd::Gone:
        return;
    case WaitEnd::Stopped:
        iCancel();
        return;
    case WaitEnd::Answered:
        break;
    }
    if (bRequestOpen != -1) {
        iCancel();
        return;
    }
    if (!hRequest->answered()) {
        fail(u"无法连接服务器"_s);
        return;
    }
    strHeaders = hRequest->receivedBlock();
}

HeaderProbe::WaitEnd HeaderProbe::waitForAnswer(const QPointer<HeaderProbe>& self, std::uint64_t generation)
{
    // The sockets are polled for a few milliseconds at a time, then pending events are handled;
    // a stop, an iCancel or a newer probe started from one of those events ends the wait.
    driveRequests(hInternet);
    while (!hRequest->finished()) {
        waitForRequests(hInternet, PollMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!self || superseded(generation))
            return WaitEnd::Gone;
        if (m_stop.requested() || waitsAbandoned() || bRequestOpen != -1)
            return WaitEnd::Stopped;
        driveRequests(hInternet);
    }
    return WaitEnd::Answered;
}

void HeaderProbe::fail(const QString& description)
{
    qCInfo(lcLinkCheck, "probe failed (%s): %s", qUtf8Printable(description), qUtf8Printable(URL));
    const QPointer<HeaderProbe> self(this);
    iCancel();
    emit ErrMassage(description);
    if (self)
        bRequestOpen = 0;
}

QString HeaderProbe::GetHeader(const QString& hdrName)
{
    if (bRequestOpen == 0) {
        iCancel();
        return u"0"_s;
    }
    return headerValue(strHeaders, hdrName);
}

} // namespace tnk
