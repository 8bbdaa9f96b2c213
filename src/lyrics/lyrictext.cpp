#include "lyrictext.h"

#include "markuptext.h"
#include "search/markup.h"
#include "shell/textutil.h"
#include "timedlyric.h"

#include <QRegularExpression>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

QString titleBoxOpening(const QString& picture)
{
    return uR"~(<table width="95%" align=center bgcolor=#A6D6ED  cellspacing=0 border=0  cellpadding=0 class=koreandefault><tr bgcolor=white ><td height=24 align=center valign=middle  width="1%"><img alt=点击右边歌名搜索播放该歌曲  src=)~"_s +
           picture +
           uR"~(></td><td width="99%" valign=middle><font color=white>[</font>&nbsp;<input type=text id=">" value=")~"_s;
}

QString titleBoxClosing(const QString& serviceBase)
{
    return uR"~(" name="imgTtl<" ondblClick="javascript:window.location=')~"_s + serviceBase +
           uR"~(adv.asp?ZQV_SN='+this.value;" onKeydown="javascript:if (event.keyCode==13){window.location=')~"_s +
           serviceBase +
           uR"~(adv.asp?ZQV_SN='+this.value;}" onFocus="javascript:this.select();" onMouseMove="javascript:title='双击或回车搜索《'+this.value+'》'"><font color=white>]</font></td></tr></table><br>)~"_s;
}

QString creditLine(const QString& homePageUrl, const QString& stamp)
{
    return u"<font color=#00bbff>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"_s + stamp +
           u"歌词来自<a class=koreandefault href="_s + homePageUrl +
           u" target=_blank title=CorvaneTunoka开发小组><b><font color=#ff9999> Tunoka </font></b></a>Lumo软件</font>"_s;
}

QString paragraphOpening(const QString& homePageUrl, const QString& stamp)
{
    return uR"~(<table width="95%" align=center cellspacing=0 border=0  cellpadding=0 ><tr><td height=1></td></tr></table><table width="98%" align=center   cellspacing=0 border=0  cellpadding=0 class=koreandefault><tr><td height=22  class=koreandefault>)~"_s +
           creditLine(homePageUrl, stamp) +
           uR"~(</td></tr><tr><td  class=koreandefault align=center><table width="80%"><tr><td height=22 class=koreandefault><font color=#666666>)~"_s;
}

const QString ParagraphClosing = u"</font></td></tr><tr></table></td></tr></table>"_s;

// The replacements and the tag removal: the text of the part with the brace tokens in it.
QString stripLyricTags(const QString& part)
{
    QString text = replaceLyricMarkup(part);
    // The added "<" opens a span at the character before the begin marker, so that it goes
    // together with the marker's own tag.
    text = u'<' + text;
    text = delSpans(text, u"<"_s, u">"_s);
    text = delSpans(text, u"→"_s, u"mp3"_s);     // download hints
    return delSpans(text, u"(提交人"_s, u")"_s); // submitter notes
}

// The brace tokens expanded into the title box and the paragraph tables, runs of line breaks
// dropped, and the credit of one lyric collection rewritten.
QString expandLyricTokens(const QString& stripped, const QString& serviceBase, const QString& homePageUrl,
                          const QString& stamp)
{
    QString text = stripped;
    text.replace(u"{b}"_s, titleBoxOpening(lyricPicture(serviceBase)));
    text.replace(u"{/b}"_s, titleBoxClosing(serviceBase));
    text.replace(u"{p}"_s, paragraphOpening(homePageUrl, stamp));
    text.replace(u"{/p}"_s, ParagraphClosing);
    text.replace(u"{br}{br}{br}"_s, QString());
    text.replace(u"{br}{br}"_s, QString());
    text.replace(u"{br}"_s, u"<br>"_s);

    if (text.contains(u"mp3搜索小组整理"_s)) {
        text.replace(u"百度"_s, QString());
        text.replace(u"mp3搜索小组整理"_s, QString());
        text.replace(u"baidu"_s, u"corvane"_s);
    }
    return text;
}

// The timed lyric's lines as elements in time order, each with its time.
QString timedLinesMarkup(const QList<TimedLine>& lines)
{
    QString markup;
    for (const TimedLine& line : lines) {
        markup += u"<div class=tnk-line data-t="_s + QString::number(line.timeMs) + u'>' +
                  (line.text.isEmpty() ? u"&nbsp;"_s : line.text) + u"</div>"_s;
    }
    return markup;
}

// A stripped part with its time-tagged and information lines taken out, the timed lyric's
// elements standing where the first tagged line stood, and the line breaks beside the lines that
// went dropped (the elements are lines of their own); empty when no line carries a time tag.
QString timedLyricText(const QString& stripped)
{
    // The brace tokens stand between the lines: pieces alternate line, token, line, ..., line.
    static const QRegularExpression tokens(u"\\{(?:/?b|/?p|br)\\}"_s);
    QStringList pieces;
    qsizetype from = 0;
    for (auto it = tokens.globalMatch(stripped); it.hasNext();) {
        const QRegularExpressionMatch token = it.next();
        pieces << stripped.mid(from, token.capturedStart() - from) << token.captured();
        from = token.capturedEnd();
    }
    pieces << stripped.mid(from);

    QStringList lines;
    std::vector<bool> tagged(size_t(pieces.size())), goes(size_t(pieces.size()));
    for (qsizetype i = 0; i < pieces.size(); i += 2) {
        lines << pieces[i];
        tagged[size_t(i)] = !taggedLines(pieces[i]).isEmpty();
        goes[size_t(i)] = tagged[size_t(i)] || isLyricInfoLine(pieces[i]);
    }
    const TimedLyric lyric = readTimedLyric(lines);
    if (!lyric.isTimed())
        return {};

    QString text;
    bool placed = false;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const size_t at = size_t(i);
        if (i % 2 == 0 && goes[at]) {
            if (tagged[at] && !std::exchange(placed, true))
                text += timedLinesMarkup(lyric.inTimeOrder());
        } else if (i % 2 == 1 && pieces[i] == u"{br}"_s && (goes[at - 1] || goes[at + 1])) {
            continue;
        } else {
            text += pieces[i];
        }
    }
    return text;
}

QString noticeLink(const QString& word, const QString& address)
{
    return u"<a title=点击部分关键字["_s + markupText(word) + u"]分别搜索 href="_s + address +
           u"><font color=green>"_s + markupText(word) + u"</font></a>&nbsp;"_s;
}

} // namespace

QString lyricPicture(const QString& serviceBase)
{
    return serviceBase + u"tnkaimg/1616GeZi.gif"_s;
}

QString lyricStamp(const QTime& time)
{
    const float seconds = float(time.msecsSinceStartOfDay()) / 1000.0f;
    return shortSingleText(seconds).right(5);
}

QString markerFromConfiguration(const QString& marker)
{
    QString page = marker;
    page.replace(u'[', u'<');
    page.replace(u']', u'>');
    return page;
}

QString cutLyricPart(const QString& content, const QString& beginMarker, const QString& endMarker)
{
    // 1-based positions, 0 when absent, as the cut is defined.
    const qsizetype b = content.indexOf(beginMarker) + 1;
    const qsizetype e = content.indexOf(endMarker) + 1;
    if (b <= 0 || e < b)
        return content;
    const qsizetype from = b > 1 ? b - 1 : 1;
    return content.mid(from - 1, e - from);
}

QString replaceLyricMarkup(const QString& part)
{
    static const std::pair<QString, QString> chain[] = {
        {u"&lt;"_s, u"《"_s},       {u"&gt;"_s, u"》"_s},   {u"lt;"_s, QString()},   {u"gt;"_s, QString()},
        {u"手机铃声"_s, QString()}, {u"\"\""_s, QString()}, {u"→下载"_s, QString()}, {u"<b>"_s, u"{b}"_s},
        {u"</b>"_s, u"{/b}"_s},     {u"<p>"_s, u"{p}"_s},   {u"</p>"_s, u"{/p}"_s},  {u"<br>"_s, u"{br}"_s},
    };
    QString text = part;
    for (const auto& [find, with] : chain)
        text.replace(find, with);
    return text;
}

QString convertLyricPart(const QString& part, const QString& serviceBase, const QString& homePageUrl,
                         const QString& stamp)
{
    return expandLyricTokens(stripLyricTags(part), serviceBase, homePageUrl, stamp);
}

QString paneLyricPart(const QString& part, const QString& serviceBase, const QString& homePageUrl,
                      const QString& stamp)
{
    return expandLyricTokens(strippedMarkupAsText(stripLyricTags(part)), serviceBase, homePageUrl, stamp);
}

QString paneTimedLyricPart(const QString& part, const QString& serviceBase, const QString& homePageUrl,
                           const QString& stamp)
{
    const QString timed = timedLyricText(strippedMarkupAsText(stripLyricTags(part)));
    return timed.isEmpty() ? timed : expandLyricTokens(timed, serviceBase, homePageUrl, stamp);
}

QString lyricSyncScript()
{
    // The double-click scroll runs on an interval of its own (two after two double-clicks, as a
    // press stops only the last); while one runs it has the view. The lines are in time order:
    // the line sung is the last that started at or before the time, so a seek back finds it too.
    return uR"~(<style>.tnk-now{color:#0099ff;font-weight:bold}</style><script>
(function () {
  var scrolls = {}, set = window.setInterval, clear = window.clearInterval;
  window.setInterval = function (f) {
    var id = set.apply(window, arguments);
    if (f === 'scrollwindow()') scrolls[id] = true;
    return id;
  };
  window.clearInterval = function (id) {
    delete scrolls[id];
    return clear.apply(window, arguments);
  };
  var lines = document.getElementsByClassName('tnk-line'), now = -1;
  window.tnkFollow = function (ms) {
    var lo = 0, hi = lines.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (Number(lines[mid].getAttribute('data-t')) <= ms) lo = mid + 1; else hi = mid;
    }
    var at = lo - 1;
    if (at === now) return;
    if (now >= 0) lines[now].classList.remove('tnk-now');
    now = at;
    if (at < 0) return;
    lines[at].classList.add('tnk-now');
    if (Object.keys(scrolls).length === 0) lines[at].scrollIntoView({block: 'center'});
  };
})();
</script>)~"_s;
}

QString printFrameTable(const QString& serviceBase)
{
    return uR"~(<table width="100%" height=33 algin=center border=0 cellpadding=0 cellspacing=10><tr><td ></td></tr><tr><td width="100%" height=22 ><iframe src=)~"_s +
           serviceBase + uR"~(printLyric.asp height=22 width="100%"></iframe></td></tr></table>)~"_s;
}

QString lyricTable(const QString& convertedPart)
{
    return uR"~(<table width="100%" algin=center border=0 cellpadding=0 cellspacing=10><tr><td title="双击滚屏，单击停止滚屏" class="koreandefault" >)~"_s +
           convertedPart + u"</td></tr></table>"_s;
}

QString lyricPlainText(const QString& convertedPart)
{
    QString text = convertedPart.toLower();
    text.replace(u"<br>"_s, u"\r\n"_s);
    // One tag pass per ">" still ahead of the scan; each pass can leave spans that a deletion
    // pulled in front of its scan position for the next one.
    const qsizetype n = text.size();
    for (qsizetype i = 1; i <= n; ++i) {
        const qsizetype close = text.indexOf(u'>', i - 1);
        if (close < 0)
            break;
        text = delSpans(text, u"<"_s, u">"_s);
        i = close + 1;
    }
    return text;
}

QString notFoundNotice(const QString& keyword, const QString& serviceBase)
{
    const QString search = serviceBase + u"adv.asp?ZQV_SN="_s;
    QString links;
    if (keyword.contains(u' ')) {
        QString words = keyword;
        words.replace(u"  "_s, u" "_s);
        words.replace(u"  "_s, u" "_s);
        const QStringList parts = words.split(u' ');
        for (const QString& word : parts)
            links += noticeLink(word, search + markupText(word) + u"flagonlysearchlyric"_s);
    } else {
        links = noticeLink(keyword, u'"' + search + markupText(keyword) + u"flagonlysearchlyric\""_s);
    }
    return uR"~(<table width="100%"  algin=center border=0 cellpadding=0 cellspacing=0><tr><td class=" koreandefault"><img src=)~"_s +
           lyricPicture(serviceBase) +
           u"><font color=red>&nbsp;<b>Tunoka提示:</b><br><br>&nbsp;&nbsp;&nbsp;&nbsp;抱歉，[<b>"_s + links +
           u"</b>]歌词未找到！请您重新编辑组织本窗口顶部文本框里的关键字，然后按“搜词”按钮再搜索一遍。</font><br><br><br></td></tr></table>"_s;
}

QStringList lyricFooter(const LyricPageTexts& texts)
{
    return {
        u"<hr size=1 color=#cccccc>"_s,
        uR"~(<table width="100%" align=left border=0 cellpadding=0 cellspacing=10><tr><td class="koreandefault"><font color=#ffaaaa>)~"_s
        u"&nbsp;&nbsp;&nbsp;&nbsp;免责声明:任何透过本程序搜索得到的资讯、产品及服务均系程序自动搜录所得,软件作者对其合法性概不负责,亦不承担任何法律责任。"_s
        u"</font></td></tr>"_s,
        u"<tr><td><hr size=1 color=#cccccc>"_s,
        u"<a href='"_s + texts.announcementUrl +
            u"' class=koreandefault target=_blank title=CorvaneTunoka开发小组><font color=#84A9FF><b><center>谢谢使用&nbsp;&nbsp;Tunoka<br>Corvane "_s +
            texts.siteDomain + u"<br>"_s + texts.rightsNotice +
            u"</center></b></font></a><hr size=1 color=#CCCCCC></td></tr></table>"_s,
        u"</body></html>"_s,
    };
}

} // namespace tnk
