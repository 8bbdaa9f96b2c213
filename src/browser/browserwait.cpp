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
