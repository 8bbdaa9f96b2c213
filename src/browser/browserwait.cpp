#include "browserwait.h"

#include "browser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <atomic>

namespace tnk {

namespace {
std::atomic<bool> g_abandoned{false};
constexpr int kRecheckMs = 10;
} // namespace

void waitForReady(Browser& browser)
{
    QPointer<Browser> guard(&browser);
    if (guard->ReadyState() == Browser::ReadyComplete)
        return;
    // A page already in is read from a call the browser queued to itself: taken at once, it spares
    // pages that are ready one after another a round of the event loop each, and the song list a
    // relayout of all its rows after each. The event loop still runs at the harvest's yields.
    QCoreApplication::sendPostedEvents(guard, QEvent::MetaCall);
    if (!guard || guard->ReadyState() == Browser::ReadyComplete)
        return;
    // Some state changes arrive with no event of their own for this thread; the timer bounds how
    // long one round of waiting can block before the state is read again.
    QTimer recheck;
    recheck.setInterval(kRecheckMs);
    recheck.start();
    while (guard && guard->ReadyState() != Browser::ReadyComplete) {
        if (g_abandoned.load() || QCoreApplication::closingDown())
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void yieldOnce()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void yieldAtIntervals()
{
    static QElapsedTimer last;
    if (last.isValid() && last.nsecsElapsed() < 2'000'000)
        return;
    yieldOnce();
    last.start();
}

void abandonWaits()
{
    g_abandoned.store(true);
}

bool waitsAbandoned()
{
    return g_abandoned.load();
}

} // namespace tnk
