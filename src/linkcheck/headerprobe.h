#pragma once

#include "headerrequest.h"
#include "shell/stoprequest.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

namespace tnk {

// A small HTTP client that opens one address with a GET request and keeps the status line and
// header lines of the answer, as the server sent them, without ever reading the body. One probe
// at a time; a new Execute replaces the previous one.
//
// While the request waits, the event loop keeps running: the window repaints, timers fire and a
// stop request or an iCancel ends the wait at once. Connection and header waits are
// bounded; running out of time counts as a server that cannot be reached.
class HeaderProbe : public QObject
{
    Q_OBJECT
public:
    // The largest header block received: lines and their NUL ends, and the block's closing NUL.
    static constexpr int HeaderBufferSize = HeaderRequest::HeaderBufferSize;

    // `stop` is the main window's stop request, read at the probe's check points.
    explicit HeaderProbe(const StopRequest& stop, QObject* parent = nullptr);
    ~HeaderProbe() override;
    HeaderProbe(const HeaderProbe&) = delete;
    HeaderProbe& operator=(const HeaderProbe&) = delete;

    QString URL;
    QString strAgent;
    qint16 bRequestOpen = 0; // -1 while a request is open
    // The status line and header lines of the last answer, each ended by NUL; empty when none.
    QString strHeaders;

    // Opens URL with strAgent as the agent name and receives the header block into strHeaders.
    // The request stays open on success.
    void Execute();
    // One header of the last answer, "0" when there is none, the whole block for an empty name.
    QString GetHeader(const QString& hdrName);
    // Closes the request and the context and marks the probe closed.
    void iCancel();

    // Time limits in milliseconds: for the connection, and for the whole wait until the final
    // answer's headers are in (redirects included).
    void setTimeLimits(int connectMs, int headersMs);
    int connectTimeLimit() const { return m_connectMs; }
    int headerTimeLimit() const { return m_headersMs; }

signals:
    void ErrMassage(const QString& description);

private:
    // How a wait for an answer ended. Gone: the probe was deleted or replaced by a newer one
    // while events ran, and nothing of it may be touched any more.
    enum class WaitEnd
    {
        Answered,
        Stopped,
        Gone
    };

    WaitEnd waitForAnswer(const QPointer<HeaderProbe>& self, std::uint64_t generation);
    // Closes the request, reports the error and leaves the probe closed.
    void fail(const QString& description);
    void closeHandles();
    bool superseded(std::uint64_t generation) const { return m_generation != generation; }

    const StopRequest& m_stop;
    CURLM* hInternet = nullptr;
    std::unique_ptr<HeaderRequest> hRequest;
    std::uint64_t m_generation = 0;
    int m_connectMs = 10000;
    int m_headersMs = 15000;
};

} // namespace tnk
