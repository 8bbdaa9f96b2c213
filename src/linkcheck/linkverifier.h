#pragma once

#include "headerprobe.h"
#include "probebatch.h"
#include "search/linkchecker.h"

#include <QObject>
#include <QString>

namespace tnk {

class MainForm;
class SongList;

// The size part of a link report, read from the Content-Length header's text: "大小:" and the
// first four characters of the megabytes with "M" for a positive number, "不详" for zero, less
// or a missing header ("0"), the header's own text when it is not a number. `valid` is true
// for a positive number only.
struct SizeReading
{
    QString text;
    bool valid = false;
};
SizeReading readSize(const QString& contentLength);

// The scheme and host of an address: what comes before the first "/" after its "://".
QString schemeAndHost(const QString& url);

// Verifies song links over HTTP: a link is alive when its server answers with a positive length.
// Reports each verdict in the status box. The links a search is about to check are probed side by
// side, up to eight at once; their verdicts and reports still come one by one in the search's
// order, as single probes would give them. Other checks (the verify button, the lyric pane) probe
// their one link alone.
class LinkVerifier : public QObject, public LinkChecker
{
    Q_OBJECT
public:
    LinkVerifier(MainForm& form, SongList& songs);

    // 1 when the link is valid, -1 when it is not or a stop was requested before the probe.
    int chkSongUrl(const QString& url) override;
    void expectChecks(const QStringList& links) override;
    // How many of a search's links may be probed at once, 1 to 8 (8 unless set); with 1 each link
    // is probed only when it is asked, alone.
    void setProbesAtOnce(int probes);
    static constexpr int MostProbesAtOnce = 8;
    // The command bar's verify button: a dead selected row goes, a live one may be played.
    void cmdCRC_Click();

    HeaderProbe probe; // its time limits hold for the probes ahead too

signals:
    // The verify button found the selected row live and the user chose to play it.
    void playRequested();

private:
    // Writes the report of a link's verdict into the status box; 1 for a valid link, -1 otherwise.
    int report(const QString& contentLength, const QString& contentType, const QString& host);

    MainForm& m_form;
    SongList& m_songs;
    ProbeBatch m_ahead; // the probes of the links a search will ask next
    int m_probesAtOnce = MostProbesAtOnce;
};

} // namespace tnk
