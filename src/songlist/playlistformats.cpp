#include "playlistformats.h"

#include "addressname.h"
#include "platform/gbktext.h"

#include <QMap>
#include <QStringDecoder>
#include <QStringList>

using namespace Qt::StringLiterals;

// What counts as a line that cannot be read. Every row must be one the client can play, so an
// entry's address must be a web address ("http://" or "https://", the scheme in any case); a local
// path or a "file:" address ends the reading as it ends the reading of a ".tnk" file. Besides:
// - M3U: an "#EXTINF:" line without the comma before its title. Other lines starting with "#"
//   ("#EXTM3U", comments, other players' directives) are skipped.
// - PLS: no "[playlist]" before the first entry, a line that is no "key=value" (a second section
//   among them), and a FileN, TitleN or LengthN key whose N is not a number of one to nine
//   digits. Other keys (NumberOfEntries, Version, ...) are skipped; lines starting with ";" or "#"
//   are comments.
// Lines of blanks are skipped in both.

namespace tnk {

namespace {

const QByteArray Utf8Bom = "\xEF\xBB\xBF";

QString decodeText(const QByteArray& bytes, PlaylistFormat format)
{
    const bool bom = bytes.startsWith(Utf8Bom);
    const QByteArray body = bom ? bytes.mid(Utf8Bom.size()) : bytes;
    // Stateless: a sequence cut off at the end counts as an error instead of waiting for more.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(body);
    if (format == PlaylistFormat::M3u8 || bom || !utf8.hasError())
        return text;
    return fromGbkFileBytes(body);
}

// Lines end at CR LF, LF or CR: files come from every kind of system.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        lines.append(text.mid(start, end - start));
        start = end + 1;
        if (end + 1 < text.size() && text.at(end) == u'\r' && text.at(end + 1) == u'\n')
            ++start;
    }
    return lines;
}

// The address as the list keeps it, the scheme in lower case; empty when the client cannot play it.
QString webAddress(const QString& text)
{
    for (const QString& scheme : {u"http://"_s, u"https://"_s}) {
        if (text.size() > scheme.size() && text.startsWith(scheme, Qt::CaseInsensitive))
            return scheme + text.mid(scheme.size());
    }
    return QString();
}

PlaylistRow makeRow(const QString& title, const QString& url)
{
    if (!title.isEmpty())
        return {title, url};
    // Escaped blanks and line breaks of a file name make no title.
    const QString name = nameFromAddress(url).simplified();
    return {name.isEmpty() ? url : name, url};
}

void markBad(PlaylistReading* reading, const QStringList& lines, qsizetype index)
{
    reading->badLine = int(index + 1);
    reading->badText = lines.at(index);
}

// The comma that ends "#EXTINF:duration attributes": attributes may quote commas of their own.
qsizetype infoComma(const QString& line)
{
    bool quoted = false;
    for (qsizetype k = 0; k < line.size(); ++k) {
        if (line.at(k) == u'"')
            quoted = !quoted;
        else if (line.at(k) == u',' && !quoted)
            return k;
    }
    return -1;
}

PlaylistReading readM3u(const QStringList& lines)
{
    static const QString Info = u"#EXTINF:"_s;
    PlaylistReading reading;
    QString title; // of the "#EXTINF:" line before the address
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(Info, Qt::CaseInsensitive)) {
            const qsizetype comma = infoComma(line);
            if (comma < 0) {
                markBad(&reading, lines, i);
                break;
            }
            title = line.mid(comma + 1).trimmed();
            continue;
        }
        if (line.startsWith(u'#'))
            continue;
        const QString url = webAddress(line);
        if (url.isEmpty()) {
            markBad(&reading, lines, i);
            break;
        }
        reading.rows.append(makeRow(title, url));
        title.clear();
    }
    return reading;
}

struct PlsEntries
{
    QMap<int, QString> files; // by entry number, so that rows come in number order
    QMap<int, QString> titles;
};

// Takes one "key=value" of the playlist section; false when the key is out of form or the file
// is no address the client can play.
bool takePlsKey(const QString& key, const QString& value, PlsEntries* entries)
{
    for (const QString& prefix : {u"File"_s, u"Title"_s, u"Length"_s}) {
        if (!key.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString digits = key.mid(prefix.size());
        bool number = !digits.isEmpty() && digits.size() <= 9;
        for (QChar c : digits)
            number = number && c >= u'0' && c <= u'9';
        if (!number)
            return false;
        const int n = digits.toInt(); // nine digits at most: it fits
        if (prefix == u"File"_s) {
            const QString url = webAddress(value);
            if (url.isEmpty())
                return false;
            entries->files.insert(n, url);
        } else if (prefix == u"Title"_s) {
            entries->titles.insert(n, value);
        }
        return true;
    }
    return true; // NumberOfEntries, Version, and keys of other players
}

PlaylistReading readPls(const QStringList& lines)
{
    PlaylistReading reading;
    PlsEntries entries;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (!inSection && line.compare(u"[playlist]"_s, Qt::CaseInsensitive) == 0) {
            inSection = true;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inSection || equals <= 0 ||
            !takePlsKey(line.left(equals).trimmed(), line.mid(equals + 1).trimmed(), &entries)) {
            markBad(&reading, lines, i);
            break;
        }
    }
    for (auto file = entries.files.cbegin(); file != entries.files.cend(); ++file)
        reading.rows.append(makeRow(entries.titles.value(file.key()), file.value()));
    return reading;
}

// Keeps a row on its line: the file's lines would otherwise be taken apart differently.
QString titleLine(QString title)
{
    title.replace(u'\r', u' ');
    title.replace(u'\n', u' ');
    return title;
}

QString addressLine(QString url)
{
    url.replace(u'\r', u"%0D"_s);
    url.replace(u'\n', u"%0A"_s);
    return url;
}

} // namespace

PlaylistFormat playlistFormatOf(const QString& fileName)
{
    if (fileName.endsWith(u".m3u8"_s, Qt::CaseInsensitive))
        return PlaylistFormat::M3u8;
    if (fileName.endsWith(u".m3u"_s, Qt::CaseInsensitive))
        return PlaylistFormat::M3u;
    if (fileName.endsWith(u".pls"_s, Qt::CaseInsensitive))
        return PlaylistFormat::Pls;
    return PlaylistFormat::SongList;
}

QByteArray writeM3u8(const QList<PlaylistRow>& rows)
{
    QString text = u"#EXTM3U\n"_s;
    for (const PlaylistRow& row : rows)
        text += u"#EXTINF:-1,"_s + titleLine(row.title) + u'\n' + addressLine(row.url) + u'\n';
    return text.toUtf8();
}

PlaylistReading readPlaylist(const QByteArray& bytes, PlaylistFormat format)
{
    const QStringList lines = splitLines(decodeText(bytes, format));
    return format == PlaylistFormat::Pls ? readPls(lines) : readM3u(lines);
}

} // namespace tnk
