#include "instance.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QUrl>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// A path longer than this is no path: the connection is dropped rather than read on.
constexpr qint64 MaxMessage = 64 * 1024;
const QByteArray Taken = "ok\n";

} // namespace

QString listFileArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.isEmpty() || argument.startsWith(u'-'))
            continue;
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        return QFileInfo(path).absoluteFilePath();
    }
    return QString();
}

InstanceHandoff::InstanceHandoff(QString serverName, QObject* parent)
    : QObject(parent), m_name(std::move(serverName))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceHandoff::takeConnection);
}

QString InstanceHandoff::userServerName()
{
    const QString name = u"tunoka-"_s + QString::number(getuid());
    // Without a runtime folder the name stands in the temporary folder, where the user access
    // option still keeps other users out.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime + u'/' + name : name;
}

bool InstanceHandoff::handOver(const QString& path, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(path.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The answer says the client has the path; without it this start goes on as a client itself.
    while (socket.bytesAvailable() < Taken.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(Taken.size()) == Taken;
}

bool InstanceHandoff::listen()
{
    // Asked first: listening would replace the socket of a client that answers there.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(1000))
        return false;
    QLocalServer::removeServer(m_name); // left by a client that ended without closing it
    return m_server.listen(m_name);
}

void InstanceHandoff::takeConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MaxMessage)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine();
            if (line.size() > MaxMessage) {
                socket->abort();
                return;
            }
            const QString path = QString::fromUtf8(line.chopped(1));
            socket->write(Taken);
            socket->disconnectFromServer();
            if (!path.isEmpty())
                emit fileReceived(path);
        });
    }
}

} // namespace tnk
