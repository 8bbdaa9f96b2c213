#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tnk {

// A stable 32-bit number of this machine, standing in for a volume serial number.
class MachineNumber
{
public:
    virtual ~MachineNumber() = default;
    // The number for the given drive letter; 0 when it cannot be read.
    virtual qint32 GetVolumeSerial(const QString& drive) const = 0;
};

// Reads the first 32 bits of the machine id (/etc/machine-id, hex) as a signed number.
class SystemMachineNumber : public MachineNumber
{
public:
    explicit SystemMachineNumber(QString machineIdPath = QStringLiteral("/etc/machine-id"));
    qint32 GetVolumeSerial(const QString& drive) const override;

private:
    QString m_path;
};

// The first eight hex digits of a machine-id text as a signed 32-bit number; 0 when malformed.
qint32 machineNumberFromId(const QByteArray& machineId);

} // namespace tnk
