/*
 * Checks how a machine id becomes a number. The first eight hex characters are read as a signed
 * 32-bit value, and the result is 0 when the id is shorter or not hex. The file-reading class is
 * checked the same way, and it gives 0 when the file does not exist.
 */
#include "platform/machinenumber.h"

#include <QTemporaryFile>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestMachineNumber : public QObject
{
    Q_OBJECT
private slots:
    void fromId_data();
    void fromId();
    void readsFileAndFailsToZero();
};

void TestMachineNumber::fromId_data()
{
    QTest::addColumn<QByteArray>("machineId");
    QTest::addColumn<QString>("clientId");
    // 0x80000000 does not fit a positive int, so it wraps to -2147483648; the characters after the
    // first eight, newline included, play no part.
    QTest::newRow("top bit set is negative")
        << QByteArray("80000000aaaabbbbccccddddeeeeffff\n") << u"-2147483648"_s;
    QTest::newRow("largest positive") << QByteArray("7fffffff00000000") << u"2147483647"_s;
    QTest::newRow("zero") << QByteArray("00000000ffff") << u"0"_s;
    QTest::newRow("all ones") << QByteArray("ffffffff") << u"-1"_s;
    QTest::newRow("too short") << QByteArray("abc") << u"0"_s;
    QTest::newRow("not hex") << QByteArray("zzzzzzzz1234") << u"0"_s;
}

void TestMachineNumber::fromId()
{
    QFETCH(QByteArray, machineId);
    QFETCH(QString, clientId);
    QCOMPARE(QString::number(tnk::machineNumberFromId(machineId)), clientId);
}

void TestMachineNumber::readsFileAndFailsToZero()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("0000002a11112222333344445555666\n");
    file.close();
    // The file's first eight characters, 0000002a, are hex for 42.
    QCOMPARE(tnk::SystemMachineNumber(file.fileName()).GetVolumeSerial(u"C"_s), 42);
    QCOMPARE(tnk::SystemMachineNumber(u"/nonexistent/machine-id"_s).GetVolumeSerial(u"C"_s), 0);
}

QTEST_APPLESS_MAIN(TestMachineNumber)
#include "tst_machinenumber.moc"
