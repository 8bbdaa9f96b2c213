#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tnk {

// The list file named on a command line ("tunoka FILE"): the first argument that is no option,
// made absolute (a file: URL gives its local path); empty when there is none.
QString listFileArgument(const QStringList& arguments);

// One running client per user takes the list files that later starts of the program are given,
// as a file manager starts it on every double-click. The running client listens on a local
// socket only its user may reach; a later start hands its file over there and ends.
class InstanceHandoff : public QObject
{
    Q_OBJECT
public:
    // `serverName` is a local socket name or path; userServerName() is the program's.
    explicit InstanceHandoff(QString serverName, QObject* parent = nullptr);

    // The user's socket: in the user's runtime folder when there is one, named with the user id.
    static QString userServerName();

    // Gives `path` to the client that listens; true once it has taken it, false when no client
    // listens or it did not answer in time.
    bool handOver(const QString& path, int timeoutMs = 5000) const;
    // Listens for later starts; false when another client already listens (a socket left by a
    // client that ended without closing it is taken over).
    bool listen();

signals:
    void fileReceived(const QString& path);

private:
    void takeConnection();

    QString m_name;
    QLocalServer m_server;
};

} // namespace tnk
