#include "listfiles.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gbktext.h"
#include "platform/texteditor.h"
#include "shell/mainform.h"
#include "shell/textutil.h"
#include "songlist.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSaveFile>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {
// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.songlist.info=true").
Q_LOGGING_CATEGORY(lcSongList, "tnk.songlist", QtWarningMsg)

const QString LineEnd = u"\r\n"_s;
const QString Separator = u"=="_s;

bool isBlankLine(const QString& line)
{
    for (QChar c : line) {
        if (c != u' ')
            return false;
    }
    return true;
}

// A line ends at CR or CR LF; a lone LF is part of the line. Text after the last CR is a line.
QStringList songListLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\r', start);
        if (end < 0)
            end = text.size();
        lines.append(text.mid(start, end - start));
        start = end + 1;
        if (start < text.size() && text.at(start) == u'\n')
            ++start;
    }
    return lines;
}

} // namespace

ListFiles::ListFiles(SongList& list, MainForm& form, Dialogs& dialogs, TextEditor& editor, const Clock& clock,
                     QString dataFolder)
    : m_list(list), m_form(form), m_dialogs(dialogs), m_editor(editor), m_clock(clock),
      m_dataFolder(std::move(dataFolder))
{
    m_historyWriter.setMaxThreadCount(1);
}

ListFiles::~ListFiles()
{
    waitForSaves(); // the last search's list reaches the disk before the program ends
}

void ListFiles::waitForSaves()
{
    m_historyWriter.waitForDone();
}

QString ListFiles::historyFile() const
{
    // One spelling for saving and loading: Linux file names are case-sensitive.
    return m_dataFolder + u"/History.tnk"_s;
}

QString ListFiles::saveFilter()
{
    return u"(*.tnk)|*.tnk|(*.m3u8)|*.m3u8"_s;
}

QString ListFiles::openFilter()
{
    return u"(*.tnk)|*.tnk|(*.m3u8;*.m3u;*.pls)|*.m3u8;*.m3u;*.pls"_s;
}

QString ListFiles::proposedFileName(const QDateTime& now, const QString& keyword, const QLocale& locale)
{
    // The short date of many locales holds "/", which cannot stand in a file name.
    QString date = locale.toString(now.date(), QLocale::ShortFormat);
    date.replace(u'/', u'-');
    const float seconds = float(now.time().msecsSinceStartOfDay()) / 1000.0f;
    return date + u'-' + shortSingleText(seconds) + u'-' + keyword + u".搜索.tnk"_s;
}

void ListFiles::SaveSongList(bool historyMode)
{
    QString path;
    if (historyMode) {
        path = historyFile();
        // The data folder does not exist before the first list is kept in it.
        QDir().mkpath(m_dataFolder);
    } else {
        path = m_dialogs.GetSaveFileName(
            saveFilter(), proposedFileName(m_clock.now(), m_form.txtSN->currentText(), QLocale::system()));
    }
    if (path.isEmpty() || m_list.count() == 0)
        return;

    const bool playlist = playlistFormatOf(path) == PlaylistFormat::M3u8;
    const auto fileBytes = [playlist](const QList<PlaylistRow>& rows) {
        return playlist ? writeM3u8(rows) : toGbkFileBytes(listText(rows));
    };
    if (historyMode) {
        // Kept in passing: the rows are taken now, and written out and saved on the writer's thread,
        // after the search; a failure there must not interrupt the search, so it is not reported.
        m_historyWriter.start([path, fileBytes, rows = rows()] {
            QString error;
            if (!writeFile(path, fileBytes(rows), &error))
                qCInfo(lcSongList, "history not saved: %s: %s", qUtf8Printable(path), qUtf8Printable(error));
        });
        return;
    }
    waitForSaves(); // the user may have picked the history file itself
    QString error;
    if (!writeFile(path, fileBytes(rows()), &error)) {
        qCInfo(lcSongList, "list not saved: %s: %s", qUtf8Printable(path), qUtf8Printable(error));
        m_dialogs.MsgBox(u"保存失败："_s + QDir::toNativeSeparators(path) + u'\r' + error);
    }
}

QList<PlaylistRow> ListFiles::rows() const
{
    QList<PlaylistRow> rows;
    rows.reserve(m_list.count());
    for (int row = 0; row < m_list.count(); ++row)
        rows.append({m_list.title(row), m_list.url(row)});
    return rows;
}

QString ListFiles::listText(const QList<PlaylistRow>& rows)
{
    QString text;
    for (const PlaylistRow& row : rows)
        text += row.title % Separator % row.url % LineEnd;
    return text;
}

bool ListFiles::writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // Written beside the old file and renamed over it, so a failed save leaves the old list whole.
    // Unbuffered, so that a short write (a full disk) shows in write()'s count rather than being
    // lost in the final flush.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        // A short write leaves no error on the file; the system's reason is still in errno.
        *error = file.error() != QFileDevice::NoError ? file.errorString() : qt_error_string(errno);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void ListFiles::LoadSongList(bool historyMode)
{
    const QString path = historyMode ? historyFile() : m_dialogs.GetOpenFileName(openFilter(), QString());
    if (path.isEmpty())
        return;
    loadFrom(path, historyMode);
}

void ListFiles::openListFile(const QString& path)
{
    if (!path.isEmpty())
        loadFrom(path, false);
}

void ListFiles::loadFrom(const QString& path, bool historyMode)
{
    waitForSaves(); // a history save under way is read whole

    m_list.clear();
    m_list.setColour(SongList::Gray);

    QByteArray bytes;
    if (!readBytes(path, &bytes)) {
        // No history before the first search: an empty list says it all. A file the user picked
        // and that cannot be read is worth a word.
        if (!historyMode)
            m_dialogs.MsgBox(u"打开失败："_s + QDir::toNativeSeparators(path));
        return;
    }
    const PlaylistFormat format = historyMode ? PlaylistFormat::SongList : playlistFormatOf(path);
    if (format == PlaylistFormat::SongList)
        loadListLines(path, bytes);
    else
        loadPlaylist(bytes, format);
}

bool ListFiles::readBytes(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

void ListFiles::loadListLines(const QString& path, const QByteArray& bytes)
{
    for (const QString& line : songListLines(fromGbkFileBytes(bytes))) {
        if (isBlankLine(line))
            continue;
        const qsizetype split = line.indexOf(Separator);
        if (split < 0 || !line.contains(u"http://"_s)) {
            // A lyric file or some other text: show it as text.
            m_editor.open(QFileInfo(path).absoluteFilePath());
            return;
        }
        const QString title = line.left(split);
        const QString rest = line.mid(split + Separator.size());
        const qsizetype urlEnd = rest.indexOf(Separator);
        const QString url = urlEnd < 0 ? rest : rest.left(urlEnd);
        // The list has room for 701 rows; a longer file (never written by us) loads its first 701.
        if (!m_list.AppendRow(title, url))
            return;
    }
}

void ListFiles::loadPlaylist(const QByteArray& bytes, PlaylistFormat format)
{
    const PlaylistReading reading = readPlaylist(bytes, format);
    for (const PlaylistRow& row : reading.rows) {
        // Past the list's 701 rows the rest of the file is not looked at, as for a ".tnk" file.
        if (!m_list.AppendRow(row.title, row.url))
            return;
    }
    if (reading.badLine > 0) {
        // Enough of the line to recognise it; a file that is no playlist may have a huge first line.
        qsizetype shown = 120;
        if (shown < reading.badText.size() && reading.badText.at(shown - 1).isHighSurrogate())
            --shown;
        const QString text =
            shown < reading.badText.size() ? reading.badText.left(shown) + u'…' : reading.badText;
        m_dialogs.MsgBox(u"无法读取播放列表第%1行："_s.arg(reading.badLine) + text);
    }
}

} // namespace tnk
