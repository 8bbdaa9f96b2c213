/*
 * Decides whether a song link is live and reports the verdict in the status box. chkSongUrl takes
 * the answer from the batch of probes ahead when the link is that batch's next one, and otherwise
 * runs the single header probe. Either way, report turns the Content-Length and Content-Type into
 * a verdict, colours and fills the status box, and returns 1 or -1. expectChecks and
 * setProbesAtOnce set up the batch, which is cancelled whenever only one probe at a time is
 * allowed.
 */
#include "linkverifier.h"

#include "headerblock.h"
#include "platform/dialogs.h"
#include "search/harvester.h"
#include "shell/mainform.h"
#include "shell/textutil.h"
#include "songlist/songlist.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

const QColor ValidBackground(0, 255, 0);
const QColor InvalidBackground(255, 0, 0);

// A text that isNumberText accepts, as a number.
double numberValue(QString text)
{
    QString digits;
    for (const QChar c : text) {
        if (c == u'd' || c == u'D')
            digits += u'e';
        else if (!c.isSpace() && c != u',')
            digits += c;
    }
    return digits.toDouble();
}

void setBackground(QLineEdit* box, const QColor& colour)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
}

} // namespace

SizeReading readSize(const QString& contentLength)
{
    if (!isNumberText(contentLength))
        return {contentLength, false};
    const double length = numberValue(contentLength);
    // Zero and negative lengths, and a text that converts to 0, are "unknown" and invalid.
    if (!(length > 0))
        return {u"不详"_s, false};
    // Fifteen significant digits, as a decimal text; values below 0.0001 take an exponent.
    const QString megabytes = QString::number(length / 1024 / 1024, 'G', 15);
    // 1234567 bytes are 1.17737... megabytes, cut to "1.17", giving "大小:1.17M". 5242880 bytes give
    // "5", so "大小:5M".
    return {u"大小:"_s % megabytes.left(4) % u'M', true};
}

QString schemeAndHost(const QString& url)
{
    QString text = url;
    text.replace(u"://"_s, u"@#$"_s);
    text = text.section(u'/', 0, 0);
    text.replace(u"@#$"_s, u"://"_s);
    return text;
}

LinkVerifier::LinkVerifier(MainForm& form, SongList& songs)
    : probe(form.state.stop), m_form(form), m_songs(songs), m_ahead(form.state.stop)
{}

void LinkVerifier::setProbesAtOnce(int probes)
{
    m_probesAtOnce = std::clamp(probes, 1, MostProbesAtOnce);
    // With one probe at a time nothing is probed ahead, so links already waiting in the batch are
    // dropped.
    if (m_probesAtOnce == 1)
        m_ahead.cancel();
}

void LinkVerifier::expectChecks(const QStringList& links)
{
    if (m_probesAtOnce == 1 || links.isEmpty()) {
        m_ahead.cancel();
        return;
    }
    m_ahead.setAtOnce(m_probesAtOnce);
    // The batch takes the single probe's limits, so a link probed ahead is judged under the same
    // time limits.
    m_ahead.setTimeLimits(probe.connectTimeLimit(), probe.headerTimeLimit());
    m_ahead.expect(links);
}

int LinkVerifier::chkSongUrl(const QString& url)
{
    MainForm& f = m_form;
    probe.URL = url;
    probe.strAgent = url; // the song's own address goes out as the agent name
    const QString host = schemeAndHost(url);
    // With the status box focused, a key pressed during the probe stops the search.
    if (!f.txtInfo->isHidden())
        f.txtInfo->setFocus();
    // A stop seen before the probe gives -1 without a probe, and the batch is dropped so no later
    // link is sent.
    if (f.state.stop.requested()) {
        m_ahead.cancel();
        return -1;
    }
    // A nonzero choice shows the status box while the probe runs; report hides it again.
    if (wholeNumber(f.cmbCRC->currentText()) != 0)
        f.txtInfo->show();

    // Only the batch's front link matches. A link asked out of order goes to the single probe, and
    // the batch keeps its links.
    if (m_ahead.isNext(url)) {
        const QString block = m_ahead.take();
        return report(headerValue(block, u"CONTENT-LENGTH"_s), headerValue(block, u"CONTENT-TYPE"_s), host);
    }
    probe.Execute();
    const QString length = probe.GetHeader(u"CONTENT-LENGTH"_s);
    return report(length, probe.GetHeader(u"CONTENT-TYPE"_s), host);
}

int LinkVerifier::report(const QString& contentLength, const QString& contentType, const QString& host)
{
    MainForm& f = m_form;
    const SizeReading size = readSize(contentLength);
    setBackground(f.txtInfo, size.valid ? ValidBackground : InvalidBackground);
    const QString text =
        (size.valid ? u"有效:"_s : u"无效:"_s) % size.text % u':' % contentType % u':' % host;
    f.txtInfo->setText(text);
    f.txtInfo->setToolTip(text);
    f.txtInfo->hide();
    return size.valid ? 1 : -1;
}

void LinkVerifier::cmdCRC_Click()
{
    MainForm& f = m_form;
    if (m_songs.list1OK()) {
        // A stop left over from earlier would otherwise make the check fail at once with -1.
        f.state.stop.clear();
        const QString url = f.state.arrSongUrl.at(m_songs.selected());
        // An invalid link, or a stop, removes the selected row.
        if (chkSongUrl(url) == -1) {
            m_songs.RemoveRow(m_songs.selected());
        } else if (f.platform.dialogs.MsgBox(u"地址"_s % url % u"有效，是否立即播放？"_s,
                                             Dialogs::Buttons::YesNo,
                                             u"校验成功"_s) == Dialogs::Answer::Yes) {
            emit playRequested();
        }
        f.state.stop.clear();
    }
    f.txtInfo->hide();
    m_songs.hideCommandBar();
}

} // namespace tnk
