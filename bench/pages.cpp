/*
 * Builds the test pages as UTF-8 HTML from fixed title and singer lists, so the same arguments
 * always give the same bytes. Every page is a head, then a layout table whose single cell holds a
 * search form, then the content, then LayoutEnd. Result pages come from resultPageOf, which adds
 * numbered rows until a predicate stops it: resultPage stops on size, resultPageRows on row
 * number. lyricPage adds filler links until it reaches its size. outerCell parses a result page
 * and returns its first cell.
 */
#include "pages.h"

#include "browser/htmldocument.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tnk::bench {

namespace {

const QStringList& titles()
{
    static const QStringList list = {u"月光河"_s,     u"Blue Harbour"_s, u"夜航船"_s,   u"风的声音"_s,
                                     u"Paper Kite"_s, u"雨后初晴"_s,     u"城南旧事"_s, u"Long Road Home"_s};
    return list;
}

const QStringList& singers()
{
    static const QStringList list = {u"林夏"_s, u"周小岚"_s, u"Mira Stone"_s, u"陈默 & 林夏"_s,
                                     u"The Lanterns"_s};
    return list;
}

// Every byte but unreserved ones percent-encoded, as the engine writes its addresses.
QString encoded(const QString& text)
{
    // "/" is passed as the exclude set, so slashes in a media path stay literal while every other
    // reserved or non-ASCII byte is encoded.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("/"));
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString searchLink(const QString& word, const QString& label)
{
    // The query's separators are written as &amp; because the address sits inside an HTML
    // attribute.
    return u"<a href=\""_s + QLatin1String(EngineBase) + u"m?lm=-1&amp;word="_s + encoded(word) +
           u"&amp;pn=0\">"_s + escaped(label) + u"</a>"_s;
}

QString lyricLink(const QString& word, const QString& label)
{
    return u"<a href=\""_s + QLatin1String(EngineBase) + u"lrc?word="_s + encoded(word) + u"&amp;pn=0\">"_s +
           escaped(label) + u"</a>"_s;
}

QString pageStart(const QString& title)
{
    return u"<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>"_s + escaped(title) +
           u"</title><style>body{margin:0;font:14px/1.6 sans-serif}table.list td{padding:4px 8px}"
           "</style></head>\n<body>\n"_s;
}

QString layoutStart(const QString& keyword, bool lyric)
{
    return u"<table class=\"layout\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tbody><tr>"
           "<td class=\"frame\">\n<form class=\"search\" action=\""_s +
           QLatin1String(EngineBase) + (lyric ? u"lrc"_s : u"m"_s) + u"\" method=\"get\">"_s +
           searchLink(QString(), u"音乐搜索"_s) +
           u"<input type=\"text\" name=\"word\" size=\"36\" value=\""_s + escaped(keyword) +
           u"\"><input type=\"submit\" value=\"搜索\"></form>\n"_s;
}

// Closes the layout cell opened by layoutStart and ends the document; both result and lyric pages
// end with it.
const QString LayoutEnd = u"</td></tr></tbody></table>\n</body></html>\n"_s;

QString singerCell(const QString& artist)
{
    QString out;
    // A joint artist such as "陈默 & 林夏" becomes one search link per name, joined by an escaped
    // ampersand.
    const QStringList names = artist.split(u" & "_s);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += u" &amp; "_s;
        out += searchLink(names.at(i), names.at(i));
    }
    return out;
}

QString resultRow(int n, const QString& mediaBase)
{
    // The title cycles with every row over the eight titles, the singer only every third row over
    // the five singers. For n = 7: "Long Road Home", singer (7 / 3) % 5 = 2, "Mira Stone",
    // extension mp3, size "2.7 m", time "5:17".
    const QString title = titles().at(n % titles().size());
    const QString singer = singers().at((n / 3) % singers().size());
    static const char* const extensions[] = {"mp3", "mp3", "mp3", "wma", "rm"};
    const QString extension = QLatin1String(extensions[n % 5]);
    // The row number sits in the file name as "-7.mp3", so a media server can recover the row from
    // the request path.
    const QString path = singer + u'/' + title + u'-' + QString::number(n) + u'.' + extension;
    const QString size = u"%1.%2 m"_s.arg(2 + n % 7).arg(n % 10);
    return u"<tr><td class=\"no\">"_s + QString::number(n) + u"</td><td class=\"song\"><a href=\""_s +
           mediaBase + encoded(path) + u"\" target=\"_blank\">"_s + escaped(title) + u' ' +
           QString::number(n) + u"</a></td><td class=\"singer\">"_s + singerCell(singer) +
           u"</td><td class=\"album\">"_s + escaped(title) + u" 专辑</td><td class=\"size\">"_s + size +
           u"</td><td class=\"fmt\">"_s + extension + u"</td><td class=\"time\">"_s +
           u"%1:%2"_s.arg(2 + n % 4).arg(10 + n % 50) + u"</td></tr>\n"_s;
}

} // namespace

namespace {

// A result page of rows first to last, ending when `enough` says so.
template <typename Enough>
QByteArray resultPageOf(int first, const QString& mediaBase, int* last, Enough enough)
{
    const QString keyword = u"林夏"_s;
    QString head = pageStart(keyword + u" - 音乐搜索"_s) + layoutStart(keyword, false) +
                   u"<div class=\"info\">找到相关歌曲</div>\n<table class=\"list\" width=\"100%\" "
                   "cellspacing=\"0\"><tbody>\n<tr><th>序号</th><th>歌曲名</th><th>歌手</th><th>专辑</th>"
                   "<th>大小</th><th>格式</th><th>时长</th></tr>\n"_s;
    QString tail = u"</tbody></table>\n<div class=\"pages\"><b>[1]</b>"_s + searchLink(keyword, u"[2]"_s) +
                   searchLink(keyword, u"下一页"_s) + u"</div>\n"_s + LayoutEnd;
    QByteArray page = head.toUtf8();
    const QByteArray end = tail.toUtf8();
    int n = first;
    // The first row is added before the predicate is asked, so a page always has at least one row,
    // even for a zero size or count.
    page += resultRow(n, mediaBase).toUtf8();
    // The predicate sees the size with the tail counted, so a size-bound page reaches at least the
    // target and overshoots by at most one row.
    while (!enough(n, page.size() + end.size()))
        page += resultRow(++n, mediaBase).toUtf8();
    page += end;
    if (last)
        *last = n;
    return page;
}

} // namespace

QByteArray resultPage(qsizetype bytes, int* rows)
{
    // Rows are numbered from 1 and added until the page, tail included, holds at least `bytes`
    // bytes.
    return resultPageOf(1, QLatin1String(MediaBase), rows,
                        [bytes](int, qsizetype size) { return size >= bytes; });
}

QByteArray resultPageRows(int first, int count, const QString& mediaBase)
{
    // With first 31 and count 30 the last row is 60; the row numbers are consecutive.
    return resultPageOf(first, mediaBase, nullptr,
                        [last = first + count - 1](int n, qsizetype) { return n >= last; });
}

QByteArray lyricPage(qsizetype bytes)
{
    const QString keyword = u"月光河"_s;
    QString page = pageStart(keyword + u" - 歌词搜索"_s) + layoutStart(keyword, true);
    page += u"<div class=\"info\">歌曲：<a href=\""_s + QLatin1String(MediaBase) +
            encoded(u"林夏/月光河.mp3"_s) + u"\">月光河</a>　歌手："_s + searchLink(u"林夏"_s, u"林夏"_s) +
            u"</div>\n"_s;
    page += u"<div class=\"lrc\"><b>月光河</b><p>"_s;
    static const QStringList lines = {u"河水把月光慢慢推向远方"_s, u"The night is long and the river wide"_s,
                                      u"我在岸边数着一盏一盏的灯"_s, u"风吹过旧码头 你还没有回来"_s};
    // 240 timed lines; the minute is i / 20 and the second i % 60, so i = 45 gives [02:45.00].
    for (int i = 0; i < 240; ++i)
        page += (i ? u"<br>"_s : QString()) +
                u"[%1:%2.00]"_s.arg(i / 20, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0')) +
                lines.at(i % lines.size());
    page += u"</p></div><div class=\"lrcend\"></div>\n<div class=\"more\">其他歌词："_s;
    QByteArray out = page.toUtf8();
    const QByteArray end = (u"</div>\n"_s + LayoutEnd).toUtf8();
    // Links to other lyrics are appended until the page with its closing tail reaches `bytes`; for
    // a small size no link is added.
    for (int n = 1; out.size() + end.size() < bytes; ++n) {
        const QString title = titles().at(n % titles().size()) + u' ' + QString::number(n);
        const QString singer = singers().at(n % singers().size());
        out += lyricLink(title + u' ' + singer, title + u" - "_s + singer).toUtf8();
    }
    return out + end;
}

QString outerCell(qsizetype bytes)
{
    const HtmlDocument document = HtmlDocument::parseUtf8(resultPage(bytes));
    // Elements are in document order, so the first TD is the layout cell that wraps the whole
    // page; an empty string comes back when there is none.
    for (int i = 0; i < document.elementCount(); ++i) {
        if (document.tagName(i) == u"TD"_s)
            return document.innerHTML(i).toLower();
    }
    return {};
}

} // namespace tnk::bench
