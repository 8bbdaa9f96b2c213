/*
 * Builds the opening of each page written into the lyric pane. That is a fixed head with style and
 * scripts, a body with the service's background, and a one-row table holding a frame. CssJS writes
 * it into the pane after a refresh. Before that it tells LyricSync that a new page has begun, so
 * no player position reaches the pane while it is rewritten. cssJsLines is static and reads only
 * its arguments, so the lines can be built without the pane. CssJS feeds it settings.serviceBase,
 * state.strZm and state.albumMode.
 */
#include "lyricpage.h"

#include "browser/browser.h"
#include "markuptext.h"
#include "shell/mainform.h"

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// Head, style sheet and scripts. A double-click starts the scrolling, a mouse press stops it, and
// the context menu and dragging are kept out of the page.
const QStringList& headLines()
{
    // Built once on the first call and shared by every later call; cssJsLines copies it before it
    // appends. In the script, each scroll tick moves the page down one pixel every 50 ms. When the
    // page can no longer move, scrollTop stays behind the incremented position and the page jumps
    // back to 100.
    static const QStringList lines = {
        u"<html>"_s,
        u"<meta http-equiv=Content-Type content=text/html charset=gb2312>"_s,
        u"<style type=\"text/css\">"_s,
        u"body {"_s,
        u"    margin-left: 0px;"_s,
        u"    margin-top: 0px;"_s,
        u"    margin-right: 0px;"_s,
        u"    margin-bottom: 0px;"_s,
        u"    overflow-x:hidden;"_s,
        u"    BORDER-RIGHT: 0px; BORDER-TOP: 0px; MARGIN: 0px; BORDER-LEFT: 0px; BORDER-BOTTOM: 0px;"_s,
        u"}"_s,
        u".koreandefault {"_s,
        u"  FONT-SIZE: 9pt;"_s,
        u"  LINE-HEIGHT: 130%;"_s,
        u"  FONT-FAMILY:宋体;"_s,
        u"  TEXT-DECORATION: none;"_s,
        u"  color: #666666;"_s,
        u"}"_s,
        u"input {"_s,
        u"  FONT-SIZE: 9pt;width=240;"_s,
        u"  cursor: hand;"_s,
        u"  border: 1px dashed #E5EBFF;height=18;"_s,
        u"  FONT-FAMILY:宋体;"_s,
        u"  font-weight: bold;background-image: url(tnkaimg/1616GeZi.GIF);"_s,
        u"  color: #0099FF;text-decoration: underline blink;"_s,
        u"}    "_s,
        u"</style>"_s,
        u"<script language=\"javascript\">"_s,
        u" var currentpos,timer; "_s,
        u" function DoScroll() "_s,
        u" { "_s,
        u"     timer=setInterval(\"scrollwindow()\",50);"_s,
        u" } "_s,
        u" "_s,
        u" function StopScroll(){"_s,
        u"     clearInterval(timer); "_s,
        u" }"_s,
        u" "_s,
        u" function scrollwindow() "_s,
        u" { "_s,
        u"     currentpos=document.body.scrollTop; "_s,
        u"     window.scroll(0,++currentpos); "_s,
        u"     if (currentpos != document.body.scrollTop){ "_s,
        u"         //StopScroll();"_s,
        u"     document.body.scrollTop=100; }"_s,
        u" } "_s,
        u" document.onmousedown=StopScroll;"_s,
        u" document.ondblclick=DoScroll;"_s,
        u""_s,
        u"//-->"_s,
        u"//No_CTRL_Press"_s,
        u"    function rf()"_s,
        u"      {return false; }"_s,
        u""_s,
        u"    function keydown()"_s,
        u"{}"_s,
        u""_s,
        u"    function drag()"_s,
        u"      {return false;}"_s,
        u""_s,
        u"    document.oncontextmenu = rf;"_s,
        u"    document.onkeydown =keydown;"_s,
        u"    document.ondragstart=drag;"_s,
        u""_s,
        u""_s,
        u" var message=\"\";"_s,
        u" function clickIE() {if (document.all) {(message);return false;}}"_s,
        u" "_s,
        u" function clickNS(e) {"_s,
        u" if (document.layers||(document.getElementById&&!document.all)) {"_s,
        u"     if (e.which==2||e.which==3) {(message);return false;}}}"_s,
        u"     if (document.layers) {"_s,
        u"          document.captureEvents(Event.MOUSEDOWN);document.onmousedown=clickNS;"_s,
        u"     }"_s,
        u" else{"_s,
        u"     document.onmouseup=clickNS;"_s,
        u"     document.oncontextmenu=clickIE;"_s,
        u"     }"_s,
        u""_s,
        u" document.oncontextmenu=new Function(\"return false\");"_s,
        u"</script>"_s,
    };
    return lines;
}

} // namespace

QStringList LyricPage::cssJsLines(const QString& serviceBase, const QString& strZm, qint16 albumMode)
{
    QStringList lines = headLines();
    // The base is joined directly to "../mainimg", so it needs its trailing separator: a base "B/"
    // gives "B/../mainimg/crvbg.gif".
    lines << u"<body background="_s + serviceBase + u"../mainimg/crvbg.gif>"_s;
    lines
        << uR"~(<table width="100%" border="0" align="center" cellpadding="0" cellspacing="0" class="koreandefault">)~"_s;
    lines << u"<tr>"_s;
    // Only albumMode -1 selects the local photo frame; every other value selects the frame with
    // the zm query.
    if (albumMode == -1)
        lines << u"<td><iframe height=244 border=0 src='"_s + serviceBase +
                     u"tnkatopLocalPhoto.asp'></iframe>"_s;
    else
        lines << u"<td><iframe height=244 border=0 src='"_s + serviceBase + u"includeAdv.asp?zm="_s +
                     markupText(strZm) + u"'></iframe>"_s;
    lines << u"</tr>"_s;
    lines << u"</table>"_s;
    return lines;
}

// m_sync is bound to the lyric pane here and connects to that pane's loadFinished in its own
// constructor.
LyricPage::LyricPage(MainForm& form) : m_form(form), m_sync(form.wbLyric) {}

void LyricPage::CssJS()
{
    Browser& pane = m_form.wbLyric;
    // Marking the page as other before the refresh means the load that the refresh starts cannot
    // bring back a timed state. Only a later timedLyricWritten does that.
    m_sync.pageStarted();
    // The first line written after the refresh replaces what the pane showed.
    pane.Refresh();
    const QStringList lines =
        cssJsLines(m_form.settings.serviceBase, m_form.state.strZm, m_form.state.albumMode);
    // One writeln per line: the lines are never joined into a single write.
    for (const QString& line : lines)
        pane.writeln(line);
}

} // namespace tnk
