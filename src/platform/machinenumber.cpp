#include "machinenumber.h"

#include <QFile>

namespace tnk {

SystemMachineNumber::SystemMachineNumber(QString machineIdPath) : m_path(std::move(machineIdPath)) {}

qint32 SystemMachineNumber::GetVolumeSerial(const QString& drive) const
{
    // Linux has no drive letters; every drive maps to the one machine number.
    Q_UNUSED(drive);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return machineNumberFromId(file.read(64));
}

qint32 machineNumberFromId(const QByteArray& machineId)
{
    const QByteArray head = machineId.trimmed().left(8);
    if (head.size() < 8)
        return 0;
    bool ok = false;
    const quint32 value = head.toUInt(&ok, 16);
    if (!ok)
        return 0;
    return static_cast<qint32>(value);
}

} // namespace tnk
