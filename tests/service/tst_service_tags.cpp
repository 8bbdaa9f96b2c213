// Tag texts declared Latin-1 that hold GBK bytes: the decision.
#include "service/library/tagtext.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk::service;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// GBK bytes of Chinese texts.
const QByteArray MoonTitle = "\xD4\xC2\xC1\xC1\xB4\xFA\xB1\xED\xCE\xD2\xB5\xC4\xD0\xC4"; // 月亮代表我的心
const QByteArray ZhouSinger = "\xD6\xDC\xD0\xA1\xE1\xB0";                                // 周小岚

} // namespace

class TestServiceTags : public QObject
{
    Q_OBJECT
private slots:
    void latin1Decision_data();
    void latin1Decision();
};

void TestServiceTags::latin1Decision_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("gb18030");

    QTest::newRow("GBK title") << MoonTitle << u"月亮代表我的心"_s << true;
    QTest::newRow("GBK singer") << ZhouSinger << u"周小岚"_s << true;
    QTest::newRow("traditional, a trail byte in ASCII")
        << QByteArray("\x90\xDB\xC5\x63\x8C\x57\xC1\x95") << u"愛與學習"_s << true;
    QTest::newRow("CJK and fullwidth punctuation")
        << QByteArray("\xA1\xB6" + MoonTitle + "\xA1\xB7\xA3\xA8Live\xA3\xA9")
        << u"《月亮代表我的心》（Live）"_s << true;
    QTest::newRow("ASCII then GBK") << QByteArray("Beyond - \xBA\xA3\xC0\xAB\xCC\xEC\xBF\xD5")
                                    << u"Beyond - 海阔天空"_s << true;
    QTest::newRow("GBK then ASCII") << QByteArray("\xC7\xE9\xC8\xCB\xB5\xC4\xD1\xDB\xC0\xE1 (1978)")
                                    << u"情人的眼泪 (1978)"_s << true;

    QTest::newRow("ASCII") << QByteArray("Blue Window") << u"Blue Window"_s << false;
    QTest::newRow("accent before a blank") << QByteArray("Caf\xE9 Noir") << u"Café Noir"_s << false;
    QTest::newRow("accent inside a word") << QByteArray("Mot\xF6rhead") << u"Motörhead"_s << false;
    QTest::newRow("accent first, ASCII trail") << QByteArray("\xC5lborg") << u"Ålborg"_s << false;
    QTest::newRow("two accents forming a GB2312 pair") << QByteArray("Can\xE7\xE3o") << u"Canção"_s << false;
    QTest::newRow("single high byte") << QByteArray("\xE9") << u"é"_s << false;
    QTest::newRow("GBK cut short") << QByteArray("\xD4\xC2\xC1") << u"ÔÂÁ"_s << false;
    QTest::newRow("bytes invalid in GB18030") << QByteArray("\x80\xFF") << u"\u0080ÿ"_s << false;
    QTest::newRow("user-defined area (private use)") << QByteArray("\xAA\xA1\xAA\xA2") << u"ª¡ª¢"_s << false;
    QTest::newRow("Cyrillic rows") << QByteArray("\xA7\xA1\xA7\xA2") << u"§¡§¢"_s << false;
}

void TestServiceTags::latin1Decision()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, gb18030);
    QCOMPARE(isGb18030TagText(bytes.toStdString()), gb18030);
    QCOMPARE(q(latin1TagText(bytes.toStdString())), text);
}

QTEST_GUILESS_MAIN(TestServiceTags)
#include "tst_service_tags.moc"
