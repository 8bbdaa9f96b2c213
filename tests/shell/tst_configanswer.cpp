/*
 * Checks how a settings answer, read from a page's innerHTML through configAnswerText, is parsed
 * by readConfigAnswer into a ServiceConfiguration, and which ConfigOutcome is returned. Records
 * end with a backslash and split key from value at "|@|". The rows cover empty and malformed
 * answers, the restart record, trimming, repeats, and where reading stops.
 */
#include "shell/configanswer.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using tnk::ConfigOutcome;
using tnk::ServiceConfiguration;

// Lets ConfigOutcome be used as a QTest data column.
Q_DECLARE_METATYPE(tnk::ConfigOutcome)

class TestConfigAnswer : public QObject
{
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void values();
    void lateRecordsAndRepeats();
};

void TestConfigAnswer::outcomes_data()
{
    QTest::addColumn<QString>("innerHTML");
    QTest::addColumn<ConfigOutcome>("outcome");
    QTest::addColumn<QString>("strsearchurl1");
    // Without a backslash there is no complete record, so reading ends silently rather than
    // reporting an error.
    QTest::newRow("separator but no record separator")
        << u"strsearchurl1|@|http://x/"_s << ConfigOutcome::EndSilently << QString();
    QTest::newRow("empty answer") << QString() << ConfigOutcome::EndSilently << QString();
    // A record exists but none has the "|@|" separator, which is the case that shows an error.
    QTest::newRow("records without key separator")
        << u"strsearchurl1=http://x/\\b"_s << ConfigOutcome::ShowErrorAndEnd << QString();
    // A true restart record ends reading at once, so the later URL record never reaches config.
    QTest::newRow("restart first leaves later records unread")
        << u"restart|@|true\\strsearchurl1|@|http://x/\\"_s << ConfigOutcome::Restart << QString();
    QTest::newRow("restart with another value is ignored")
        << u"restart|@|false\\strsearchurl1|@|http://x/\\"_s << ConfigOutcome::Applied << u"http://x/"_s;
    QTest::newRow("restart in capitals is lower-cased first")
        << u"RESTART|@|TRUE\\"_s << ConfigOutcome::Restart << QString();
    QTest::newRow("blanks around the answer are cut, line breaks are not")
        << u"   strsearchurl1|@|http://x/\\  "_s << ConfigOutcome::Applied << u"http://x/"_s;
    // Only blanks are trimmed, so the line break stays in front of the key, which then matches
    // nothing, and strsearchurl1 stays empty.
    QTest::newRow("line break before a key hides it")
        << u"a|@|b\\\nstrsearchurl1|@|http://x/\\"_s << ConfigOutcome::Applied << QString();
    QTest::newRow("record without value is skipped")
        << u"junk\\strsearchurl1|@|http://x/\\"_s << ConfigOutcome::Applied << u"http://x/"_s;
    // Only the text before a second "|@|" is taken as the value.
    QTest::newRow("further separator cuts the value")
        << u"strsearchurl1|@|http://x/|@|more\\"_s << ConfigOutcome::Applied << u"http://x/"_s;
}

void TestConfigAnswer::outcomes()
{
    QFETCH(QString, innerHTML);
    QFETCH(ConfigOutcome, outcome);
    QFETCH(QString, strsearchurl1);
    ServiceConfiguration config;
    QCOMPARE(tnk::readConfigAnswer(tnk::configAnswerText(innerHTML), config), outcome);
    QCOMPARE(config.strsearchurl1, strsearchurl1);
}

// URL values are lower-cased and "&amp;" becomes "&". The marker values keep their entities, the
// unknown key is ignored, and defaultsinger becomes set and lower-cased.
void TestConfigAnswer::values()
{
    const QString answer = u"strsearchurl1|@|http://E/m?lm=-1&amp;word=\\strsearchurl2|@|&amp;pn=\\"
                           u"strsearchlyric1|@|http://E/lrc?a=1&amp;word=\\strsearchlyric2|@|&amp;pn=0\\"
                           u"strbeginflag|@|[div class=\"lrc\"]&amp;\\strendflag|@|[div class=\"lrcend\"]\\"
                           u"defaultsinger|@|ABC Singer\\unknown|@|x\\"_s;
    ServiceConfiguration config;
    QCOMPARE(tnk::readConfigAnswer(tnk::configAnswerText(answer), config), ConfigOutcome::Applied);
    QCOMPARE(config.strsearchurl1, u"http://e/m?lm=-1&word="_s);
    QCOMPARE(config.strsearchurl2, u"&pn="_s);
    QCOMPARE(config.strsearchlyric1, u"http://e/lrc?a=1&word="_s);
    QCOMPARE(config.strsearchlyric2, u"&pn=0"_s);
    QCOMPARE(config.strbeginflag, u"[div class=\"lrc\"]&amp;"_s); // markers keep their entities
    QCOMPARE(config.strendflag, u"[div class=\"lrcend\"]"_s);
    QCOMPARE(config.defaultsinger, std::optional<QString>(u"abc singer"_s));
}

void TestConfigAnswer::lateRecordsAndRepeats()
{
    ServiceConfiguration config;
    config.strendflag = u"kept"_s;
    // The double backslash makes an empty record. strendflag after it stays at its preset value,
    // and the repeated strbeginflag keeps its later value.
    const QString answer = u"strbeginflag|@|a\\strbeginflag|@|b\\\\strendflag|@|c\\"_s;
    QCOMPARE(tnk::readConfigAnswer(tnk::configAnswerText(answer), config), ConfigOutcome::Applied);
    QCOMPARE(config.strbeginflag, u"b"_s);  // later value wins
    QCOMPARE(config.strendflag, u"kept"_s); // after an empty record nothing is read
    QVERIFY(!config.defaultsinger.has_value());
}

QTEST_APPLESS_MAIN(TestConfigAnswer)
#include "tst_configanswer.moc"
