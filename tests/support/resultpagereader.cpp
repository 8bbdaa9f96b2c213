/*
 * Reads a search-result page the way a result harvester does. tableCells cuts the body of every
 * <td> out of the markup and keeps nested cells in their outer cells. harvestResultPage then walks
 * those cells in order, collecting size-looking texts into one list and media links into another,
 * and pairs the two lists by position. Each link is checked against a running record string to
 * drop repeats, and its backslashes and doubled slashes are normalised before it is stored.
 */
#include "support/resultpagereader.h"

#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tnk::test {

namespace {

// The text after the last `open` that has `close` after it, up to the first such `close`.
QString lastBetween(const QString& text, const QString& open, const QString& close)
{
    for (qsizetype at = text.lastIndexOf(open); at >= 0; at = at > 0 ? text.lastIndexOf(open, at - 1) : -1) {
        const qsizetype end = text.indexOf(close, at + open.size());
        if (end >= 0)
            return text.mid(at + open.size(), end - at - open.size());
    }
    // Empty when open never occurs or no occurrence has close after it.
    return {};
}

// A decimal reading: optional sign, digits, point, exponent, blanks around.
bool isNumber(const QString& text)
{
    bool ok = false;
    // The C locale parses "3.5" with a point whatever the test's locale is; only ok is used.
    QLocale::c().toDouble(text.trimmed(), &ok);
    return ok;
}

} // namespace

QStringList tableCells(const QString& html)
{
    // Group 1 captures the slash, so an empty capture marks an opening tag; \b keeps longer tag
    // names that start with "td" from matching.
    static const QRegularExpression tag(uR"(<(/?)td\b[^>]*>)"_s, QRegularExpression::CaseInsensitiveOption);
    QStringList cells;
    // A stack of open cells: a closing tag completes the innermost one, so an outer cell's content
    // includes its nested cells' markup.
    QList<QPair<qsizetype, qsizetype>> open; // content start, index in `cells`
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1).isEmpty()) {
            // The slot is reserved now so cells follow the order of their opening tags; a cell
            // never closed stays empty, and a closing tag with nothing open is ignored.
            open.append({match.capturedEnd(), cells.size()});
            cells.append(QString());
        } else if (!open.isEmpty()) {
            const auto [start, index] = open.takeLast();
            cells[index] = html.mid(start, match.capturedStart() - start);
        }
    }
    return cells;
}

Harvest harvestResultPage(const QString& html, const QString& engineDomain, const QString& keyword)
{
    static const QStringList extensions = u".rm,.mp3,.asf,.swf,.wma,.wmv,.mpg,.mpeg,.ra,.ram"_s.split(u',');
    static const QRegularExpression tags(u"<[^>]*>"_s);

    Harvest harvest;
    QString records;
    QList<QPair<QString, QString>> found;
    QStringList sizes;
    for (const QString& cell : tableCells(html)) {
        const QString markup = cell.toLower();
        // Size test example: "3.5m" with "m" removed leaves "3.5", a number, so the text counts as
        // a size; "700k" passes through the "k" round.
        const QString text = QString(markup).remove(tags);
        for (const QChar unit : {u'm', u'k'}) {
            if (text.contains(unit) && isNumber(QString(text).remove(unit))) {
                sizes.append(text);
                ++harvest.sizeCells;
            }
        }
        // Cells holding the engine domain still contribute sizes, since the size test runs before
        // this skip, but never links.
        if (markup.contains(engineDomain))
            continue;
        for (const QString& extension : extensions) {
            if (!markup.contains(extension))
                continue;
            // The first extension of the list gets the keyword as its title; every other extension
            // takes the cell text.
            const QString title = extension == extensions.first() ? keyword : text;
            const QString body = lastBetween(markup, u"http://"_s, extension).trimmed();
            // records.contains is a substring test over all earlier links and titles, so a body
            // found anywhere inside them is dropped.
            if (!body.isEmpty() && !records.contains(body)) {
                QString link = u"http://"_s + body + extension;
                link.replace(u'\\', u'/');
                link.replace(u"://"_s, u"~!@"_s).replace(u"//"_s, u"/"_s).replace(u"~!@"_s, u"://"_s);
                records += link + u"@#"_s + title + u"#$"_s;
                found.append({link, title.trimmed()});
            }
            // Only the first extension found in a cell is tried, even when it yielded no link.
            break;
        }
    }
    for (qsizetype i = 0; i < found.size(); ++i) {
        // The i-th link gets the i-th size text; links past the last size get the fixed fallback
        // text, and extra sizes are unused.
        QString size = sizes.value(i, u"未知"_s);
        // Example: "3.5 m" becomes "3.5M"; "700k" stays as it is.
        size.remove(u' ').replace(u'm', u'M');
        harvest.songs.append({found[i].first.trimmed(), found[i].second, size});
    }
    return harvest;
}

} // namespace tnk::test
