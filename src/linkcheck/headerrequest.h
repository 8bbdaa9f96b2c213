#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>

typedef void CURL;
typedef void CURLM;

namespace tnk {

// Diagnostic lines of the link checks, quiet unless turned on (QT_LOGGING_RULES="tnk.linkcheck.info=true").
Q_DECLARE_LOGGING_CATEGORY(lcLinkCheck)

// One header probe's request on a libcurl multi handle that its owner drives: a GET with the given
// agent name, no proxy and a fresh connection, that ends as soon as the answer's headers are in
// without reading any body. Redirects are followed here, each answer ending with its headers, and
// the header block kept is the final answer's. The connection time limit holds for each
// connection, the header time limit for the whole wait, redirects included.
//
// The header probe runs one of these at a time; the probes of a search's links run several on
// one multi handle.
class HeaderRequest
{
public:
    // The largest header block received: lines and their NUL ends, and the block's closing NUL.
    static constexpr int HeaderBufferSize = 1024;

    HeaderRequest(const QString& url, const QString& agent, int connectMs, int headersMs);
    ~HeaderRequest(); // takes the request off its multi handle
    HeaderRequest(const HeaderRequest&) = delete;
    HeaderRequest& operator=(const HeaderRequest&) = delete;

    // False when libcurl could not make the request.
    bool isValid() const { return m_easy != nullptr; }
    // Sends the request on `multi`; driveRequests(multi) then takes it on.
    void start(CURLM* multi);
    bool finished() const { return m_finished; }
    // Finished with the final answer's headers in.
    bool answered() const;
    // The header block as received into the buffer, in the ANSI code page: empty when no answer
    // came or its block does not fit the buffer.
    QString receivedBlock() const;
    const QString& url() const { return m_url; }

private:
    struct Transfer;
    friend void driveRequests(CURLM* multi);

    void setOptions(const QString& agent, int connectMs);
    // Sends the request to m_address; false when the header time limit has run out.
    bool send();
    // The transfer on the multi handle has ended: follows a redirect or finishes.
    void transferDone();

    QString m_url;
    QByteArray m_address; // the address asked now, escaped
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    bool m_onMulti = false;
    bool m_finished = false;
    int m_redirects = 0;
    int m_headersMs;
    QElapsedTimer m_clock;
    Transfer* m_transfer;
};

// A new multi handle for header requests; null when libcurl cannot make one. The first one (or
// the first request) loads libcurl.
CURLM* newMultiHandle();
// Closes a multi handle (none when null) once its requests are off it.
void closeMultiHandle(CURLM* multi);
// Waits at most `ms` for a socket of a transfer on `multi` to be ready.
void waitForRequests(CURLM* multi, int ms);

// Moves every transfer on `multi` on as far as its sockets allow, without waiting, and hands the
// ended ones to their requests (which may send a redirect's request at once).
void driveRequests(CURLM* multi);

} // namespace tnk
