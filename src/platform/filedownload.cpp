#include "filedownload.h"

#include "dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {
// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.platform.info=true").
Q_LOGGING_CATEGORY(lcPlatform, "tnk.platform", QtWarningMsg)

const QString DownloadTitle = u"Tunoka 下载"_s;

bool underMediaFolder(const QString& root)
{
    return root.startsWith(u"/media/"_s) || root.startsWith(u"/run/media/"_s);
}

// The sysfs "removable" flag of a block device such as /dev/sdb1 (a partition's flag is its disk's).
bool blockDeviceRemovable(const QByteArray& device)
{
    const QString name = QFileInfo(QString::fromLocal8Bit(device)).fileName();
    if (name.isEmpty())
        return false;
    QString node = QFileInfo(u"/sys/class/block/"_s + name).canonicalFilePath();
    if (node.isEmpty())
        return false;
    if (QFileInfo::exists(node + u"/partition"_s))
        node = QFileInfo(node).path();
    QFile flag(node + u"/removable"_s);
    return flag.open(QIODevice::ReadOnly) && flag.readAll().trimmed() == "1";
}

} // namespace

QString fileNameFromAddress(const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    QString name;
    if (parsed.isValid() && !parsed.host().isEmpty()) {
        // Decoded after the split, so that an encoded slash stays inside the name.
        name = QUrl::fromPercentEncoding(parsed.fileName(QUrl::FullyEncoded).toUtf8());
    } else {
        // Not a web address Qt can split: the text after the last slash, before any query.
        const QString path = url.section(u'?', 0, 0).section(u'#', 0, 0);
        name = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
    }
    name.replace(u'/', u'_');
    name.replace(u'\\', u'_');
    name = name.trimmed();
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return u"download"_s;
    return name;
}

QString downloadStartFolder(const QList<MountedVolume>& volumes, const QString& musicFolder,
                            const QString& downloadFolder)
{
    QList<MountedVolume> drives;
    for (const MountedVolume& v : volumes) {
        if (v.ready && !v.readOnly && underMediaFolder(v.rootPath))
            drives << v;
    }
    // A drive the kernel calls removable first; any drive the desktop mounted for a user next.
    std::stable_sort(drives.begin(), drives.end(), [](const MountedVolume& a, const MountedVolume& b) {
        return a.removable && !b.removable;
    });
    if (!drives.isEmpty())
        return drives.first().rootPath;
    if (!musicFolder.isEmpty() && QFileInfo(musicFolder).isDir())
        return musicFolder;
    if (!downloadFolder.isEmpty() && QFileInfo(downloadFolder).isDir())
        return downloadFolder;
    return QDir::homePath();
}

QList<MountedVolume> mountedVolumes()
{
    QList<MountedVolume> volumes;
    const QList<QStorageInfo> storages = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& s : storages) {
        MountedVolume v;
        v.rootPath = s.rootPath();
        v.ready = s.isValid() && s.isReady();
        v.readOnly = s.isReadOnly();
        v.removable = blockDeviceRemovable(s.device());
        volumes << v;
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const MountedVolume& a, const MountedVolume& b) { return a.rootPath < b.rootPath; });
    return volumes;
}

// One transfer: the file being written, the reply and the progress dialog.
class QtShellDownload::Job : public QObject
{
public:
    Job(QtShellDownload& owner, const QString& path)
        : QObject(&owner), m_owner(owner), m_file(path), m_path(path)
    {}

    // False (with openError()) when the file cannot be written; nothing is fetched then.
    bool open()
    {
        if (m_file.open(QIODevice::WriteOnly))
            return true;
        m_openError = m_file.errorString();
        return false;
    }

    void start(QNetworkReply* reply, QWidget* window)
    {
        m_reply = reply;
        m_reply->setParent(this);
        m_progress = new QProgressDialog(window);
        m_progress->setWindowTitle(DownloadTitle);
        m_progress->setLabelText(u"正在下载 "_s % QFileInfo(m_path).fileName());
        m_progress->setCancelButtonText(u"取消"_s);
        // The main window stays usable while the file comes in.
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setMinimumDuration(500);
        m_progress->setRange(0, 0);
        m_progress->setValue(0);

        connect(m_progress, &QProgressDialog::canceled, this, [this] {
            m_cancelled = true;
            m_reply->abort();
        });
        // Progress is counted from the data itself: the reply's own progress signal is throttled
        // and can stay silent while a slow server trickles.
        connect(m_reply, &QNetworkReply::readyRead, this, &Job::writeAvailable);
        connect(m_reply, &QNetworkReply::finished, this, &Job::end);
    }
    ~Job() override
    {
        // A reply torn down before its end must not call back into a job going away.
        if (m_reply)
            disconnect(m_reply, nullptr, this, nullptr);
        delete m_progress.data();
    }

    QString openError() const { return m_openError; }
    QString path() const { return m_path; }

private:
    void writeAvailable()
    {
        if (!m_writeError.isEmpty())
            return;
        const QByteArray data = m_reply->readAll();
        if (m_file.write(data) != data.size()) {
            m_writeError = m_file.errorString();
            m_reply->abort();
            return;
        }
        if (data.isEmpty())
            return;
        m_received += data.size();
        showProgress();
    }

    void showProgress()
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 total = length.isValid() ? length.toLongLong() : -1;
        // The dialog counts in kilobytes so that files past 2 GB fit its int range.
        if (total > 0 && m_progress->maximum() == 0)
            m_progress->setMaximum(static_cast<int>(total / 1024) + 1);
        if (total > 0)
            m_progress->setValue(static_cast<int>(m_received / 1024));
        emit m_owner.progress(m_path, m_received, total);
    }

    void end()
    {
        m_progress->hide();
        if (m_writeError.isEmpty() && !m_cancelled && m_reply->error() == QNetworkReply::NoError)
            writeAvailable();
        QString error;
        if (m_cancelled) {
            error.clear();
        } else if (!m_writeError.isEmpty()) {
            error = u"文件写入失败："_s % m_writeError;
        } else if (m_reply->error() != QNetworkReply::NoError) {
            error = m_reply->errorString();
        } else if (const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
                   length.isValid() && !m_reply->hasRawHeader("Content-Encoding") &&
                   length.toLongLong() != m_received) {
            // A connection that closed early can end without an error of its own.
            error = u"连接在下载完成前中断（收到 "_s % QString::number(m_received) % u" 字节，应为 "_s %
                    QString::number(length.toLongLong()) % u" 字节）"_s;
        } else if (!m_file.commit()) {
            error = u"文件保存失败："_s % m_file.errorString();
        } else {
            m_owner.jobEnded(this, true, QString());
            return;
        }
        // The temporary file goes; the target keeps whatever it held before (usually nothing).
        m_file.cancelWriting();
        if (m_file.isOpen())
            m_file.commit();
        m_owner.jobEnded(this, false, m_cancelled ? QString() : error);
    }

    QtShellDownload& m_owner;
    QNetworkReply* m_reply = nullptr;
    QSaveFile m_file;
    QString m_path;
    QPointer<QProgressDialog> m_progress;
    QString m_openError;
    QString m_writeError;
    qint64 m_received = 0;
    bool m_cancelled = false;
};

QtShellDownload::QtShellDownload(Dialogs& dialogs, QWidget* window, QObject* parent)
    : QObject(parent), m_dialogs(dialogs), m_window(window), m_network(new QNetworkAccessManager(this))
{}

QtShellDownload::~QtShellDownload()
{
    // Transfers still running are dropped with their temporary files, before the network goes.
    qDeleteAll(m_jobs);
    m_jobs.clear();
}

void QtShellDownload::download(const QString& url)
{
    const QString name = fileNameFromAddress(url);
    const QString suffix = QFileInfo(name).suffix();
    const QString filter =
        suffix.isEmpty() ? u"(*.*)|*.*"_s : u"(*."_s % suffix % u")|*."_s % suffix % u"|(*.*)|*.*"_s;
    const QString folder =
        m_startFolder.isEmpty()
            ? downloadStartFolder(mountedVolumes(),
                                  QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
            : m_startFolder;
    const QString path = m_dialogs.GetSaveFileName(filter, QDir(folder).filePath(name));
    if (path.isEmpty())
        return;
    fetch(url, path);
}

void QtShellDownload::fetch(const QString& url, const QString& path)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    auto* job = new Job(*this, path);
    m_jobs.append(job);
    if (!job->open()) {
        jobEnded(job, false, u"无法创建文件："_s % job->openError());
        return;
    }
    job->start(m_network->get(request), m_window);
}

void QtShellDownload::jobEnded(Job* job, bool ok, const QString& error)
{
    const QString path = job->path();
    m_jobs.removeOne(job);
    job->deleteLater();
    if (!ok && !error.isEmpty()) {
        qCInfo(lcPlatform, "download not saved: %s: %s", qUtf8Printable(path), qUtf8Printable(error));
        m_dialogs.MsgBox(u"下载失败，文件没有保存。"_s % u'\r' % path % u'\r' % error, Dialogs::Buttons::Ok,
                         DownloadTitle);
    }
    emit finished(path, ok, error);
}

} // namespace tnk
