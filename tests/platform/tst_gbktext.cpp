// The GBK text layer: bytes written and read for list and lyric files, and the double-byte test.
#include "platform/gbktext.h"

#include <QtTest>
#include <unicode/ucnv.h>

using namespace Qt::StringLiterals;
using tnk::fromGbkFileBytes;
using tnk::isGbkDoubleByte;
using tnk::toGbkFileBytes;

class TestGbkText : public QObject
{
    Q_OBJECT
private slots:
    void doubleByte_data();
    void doubleByte();
    void fileBytes_data();
    void fileBytes();
    void everythingTypedSurvives();
    void codePage936FilesReadBack();
    void malformedBytesDoNotStopReading();
};

void TestGbkText::doubleByte_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<bool>("doubleByte");
    QTest::newRow("ASCII letter") << uint(U'A') << false;
    QTest::newRow("blank") << uint(U' ') << false;
    QTest::newRow("Chinese") << uint(U'中') << true;
    QTest::newRow("middle dot") << uint(U'·') << true;
    QTest::newRow("full-width yen") << uint(U'￥') << true;
    QTest::newRow("full-width letter") << uint(U'Ａ') << true;
    QTest::newRow("em dash") << uint(U'—') << true;
    // Code page 936 writes the euro sign as the single byte 80.
    QTest::newRow("euro sign") << uint(U'€') << false;
    QTest::newRow("U+0080 has no byte") << 0x80u << false;
    QTest::newRow("yen sign is not in GBK") << uint(U'¥') << false;
    QTest::newRow("katakana middle dot is not in GBK") << 0x30FBu << false;
    QTest::newRow("CJK extension A is not in GBK") << 0x3400u << false;
    QTest::newRow("emoji") << 0x1F600u << false;
    QTest::newRow("CJK extension B") << 0x20000u << false;
    QTest::newRow("lone surrogate") << 0xD800u << false;
}

void TestGbkText::doubleByte()
{
    QFETCH(uint, character);
    QFETCH(bool, doubleByte);
    QCOMPARE(isGbkDoubleByte(char32_t(character)), doubleByte);
}

void TestGbkText::fileBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("list line") << u"1[3.5M,mp3,未验].歌手甲 新歌==http://h/a.mp3\r\n"_s
                               << QByteArray("1[3.5M,mp3,\xce\xb4\xd1\xe9].\xb8\xe8\xca\xd6\xbc\xd7 "
                                             "\xd0\xc2\xb8\xe8==http://h/a.mp3\r\n");
    QTest::newRow("middle dot and full-width yen") << u"·￥"_s << QByteArray("\xa1\xa4\xa3\xa4");
    QTest::newRow("euro sign in GB18030 form") << u"€"_s << QByteArray("\xa2\xe3");
    QTest::newRow("emoji in four bytes") << u"😀"_s << QByteArray("\x94\x39\xfc\x36");
    QTest::newRow("CJK extension A in four bytes") << u"㐀"_s << QByteArray("\x81\x39\xee\x39");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestGbkText::fileBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toGbkFileBytes(text), bytes);
    QCOMPARE(fromGbkFileBytes(bytes), text);
}

void TestGbkText::everythingTypedSurvives()
{
    // Every character of the BMP outside the surrogates, then a sample beyond it.
    QString text;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c < 0xD800 || c >= 0xE000)
            text += QChar(char16_t(c));
    }
    for (char32_t c : {U'\U00020000', U'\U0002A6D6', U'\U0001F3B5', U'\U0010FFFD'})
        text += QString::fromUcs4(&c, 1);
    QCOMPARE(fromGbkFileBytes(toGbkFileBytes(text)), text);
}

void TestGbkText::codePage936FilesReadBack()
{
    // A file written on a GBK system reads as that system wrote it: every double-byte character,
    // and the euro sign in its single byte. Where code page 936 has a private-use placeholder and
    // GB18030 a real character, the real one is read.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cp936 = ucnv_open("windows-936", &status);
    QVERIFY(U_SUCCESS(status));
    ucnv_setToUCallBack(cp936, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    int characters = 0;
    int placeholders = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char bytes[2] = {char(lead), char(trail)};
            UChar unit[4];
            status = U_ZERO_ERROR;
            ucnv_resetToUnicode(cp936);
            const int32_t length = ucnv_toUChars(cp936, unit, 4, bytes, 2, &status);
            if (U_FAILURE(status) || length != 1)
                continue;
            ++characters;
            const QString read = fromGbkFileBytes(QByteArray(bytes, 2));
            QCOMPARE(read.size(), 1);
            QVERIFY(isGbkDoubleByte(unit[0]));
            if (read.at(0).unicode() == unit[0])
                continue;
            ++placeholders;
            QVERIFY2(unit[0] >= 0xE000 && unit[0] < 0xF900,
                     qPrintable(u"%1 %2"_s.arg(lead, 0, 16).arg(trail, 0, 16)));
        }
    }
    ucnv_close(cp936);
    QCOMPARE(characters, 23940);
    QCOMPARE(placeholders, 82);
    QCOMPARE(fromGbkFileBytes(QByteArray("\x80 5")), u"€ 5"_s);
    QCOMPARE(fromGbkFileBytes(QByteArray("a\xff")), u"a\uf8f5"_s);
}

void TestGbkText::malformedBytesDoNotStopReading()
{
    // A lead byte without its trail byte, and a file cut inside a character.
    QCOMPARE(fromGbkFileBytes(QByteArray("a\x81\x20"
                                         "b")),
             u"a\ufffd b"_s);
    QCOMPARE(fromGbkFileBytes(QByteArray("a\xd6")), u"a\ufffd"_s);
}

QTEST_APPLESS_MAIN(TestGbkText)
#include "tst_gbktext.moc"
