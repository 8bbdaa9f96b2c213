#pragma once

#include "shell/stoprequest.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>

typedef void CURLM;

namespace tnk {

class HeaderRequest;

// The header probes of links whose verdicts will be asked one after another, in a known order:
// up to `atOnce` of the next links are probed side by side on one libcurl multi handle, each as
// the header probe would probe it alone (its request, its time limits, its header block), and the
// answers are handed out strictly in the links' order. A link is probed ahead only while it is
// among the next `atOnce` not yet taken.
//
// The transfers move on whenever the event loop runs, also between two takes. A stop request
// seen while waiting, or by the event loop, ends every probe at once.
class ProbeBatch : public QObject
{
    Q_OBJECT
public:
    explicit ProbeBatch(const StopRequest& stop, QObject* parent = nullptr);
    ~ProbeBatch() override;
    ProbeBatch(const ProbeBatch&) = delete;
    ProbeBatch& operator=(const ProbeBatch&) = delete;

    // Probes started from now on use these.
    void setTimeLimits(int connectMs, int headersMs);
    void setAtOnce(int atOnce);

    // The links to probe, in the order they will be taken; the probes of an earlier list end.
    // The first of them start at once.
    void expect(const QStringList& links);
    // Whether `url` is the next link to be taken.
    bool isNext(const QString& url) const;
    // Takes the next link's answer, waiting for it with the event loop running: its header block
    // as received, empty when none came (no connection, no answer in time, a block too long)
    // or when a stop ended the wait. The probes of the links after it then move up.
    QString take();
    // Ends every probe and forgets the links.
    void cancel();

    // Probes under way now (for tests and measurements).
    int running() const;

private:
    struct Link
    {
        QString url;
        std::unique_ptr<HeaderRequest> request; // null until its probe starts
    };

    void startProbes();
    void drive();

    const StopRequest& m_stop;
    CURLM* m_multi = nullptr;
    std::deque<Link> m_links;
    QTimer m_ticker;                // moves the transfers on between takes
    std::uint64_t m_generation = 0; // raised whenever the links are replaced or dropped
    int m_atOnce = 8;
    int m_connectMs = 10000;
    int m_headersMs = 15000;
};

} // namespace tnk
