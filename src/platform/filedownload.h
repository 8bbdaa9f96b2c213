#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QWidget;

namespace tnk {

class Dialogs;

// Hands a song's address to the system's download: the user picks where the file goes, and the
// file is fetched there. The caller neither waits for it nor learns its outcome.
class ShellDownload
{
public:
    virtual ~ShellDownload() = default;
    virtual void download(const QString& url) = 0;
};

// A mounted volume as the save dialog's start folder sees it.
struct MountedVolume
{
    QString rootPath;
    bool ready = false;
    bool readOnly = false;
    bool removable = false; // the block device says so
};

// The file name an address proposes: its last path segment, decoded, without query or fragment;
// "download" when the address names no file.
QString fileNameFromAddress(const QString& url);

// The folder the save dialog opens on: a writable removable drive mounted under /media or
// /run/media (the player's drive) when there is one, else `musicFolder`, else `downloadFolder`.
QString downloadStartFolder(const QList<MountedVolume>& volumes, const QString& musicFolder,
                            const QString& downloadFolder);

// The mounted volumes of this machine.
QList<MountedVolume> mountedVolumes();

// The desktop's download: a save dialog (through Dialogs) that proposes the address's file name in
// the start folder, then the transfer with a progress dialog that can be cancelled. The data goes
// into a temporary file beside the target, which takes the target's name only when the whole file
// has arrived; a failure says why in a message box and leaves no file behind. Several downloads
// may run at once; the window stays usable meanwhile.
class QtShellDownload : public QObject, public ShellDownload
{
    Q_OBJECT
public:
    QtShellDownload(Dialogs& dialogs, QWidget* window, QObject* parent = nullptr);
    ~QtShellDownload() override;

    void download(const QString& url) override;

    // The transfer alone, into `path`, without the save dialog.
    void fetch(const QString& url, const QString& path);

    // Where the save dialog opens; mountedVolumes() and the desktop's folders unless set.
    void setStartFolder(const QString& folder) { m_startFolder = folder; }

signals:
    void progress(const QString& path, qint64 received, qint64 total);
    // ok: the file is complete at `path`. Otherwise `error` says why (empty when cancelled) and
    // nothing was left at `path`.
    void finished(const QString& path, bool ok, const QString& error);

private:
    class Job;
    void jobEnded(Job* job, bool ok, const QString& error);

    Dialogs& m_dialogs;
    QWidget* m_window;
    QNetworkAccessManager* m_network;
    QString m_startFolder;
    QList<Job*> m_jobs;
};

} // namespace tnk
