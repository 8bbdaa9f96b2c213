// The lyric keyword derived from a song list row's title and the search keyword.
#include "songlist/lyrickey.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestLyricKey : public QObject
{
    Q_OBJECT
private slots:
    void derive_data();
    void derive();
};

void TestLyricKey::derive_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("key");

    QTest::newRow("harvested row, keyword with its blank")
        << u"1[3.5M,mp3,未验].歌手甲 新歌"_s << u"歌手甲"_s << u"歌手甲 新歌"_s;
    QTest::newRow("keyword gets a blank after it")
        << u"2[5M,mp3,未验].歌手甲新歌"_s << u"歌手甲"_s << u"歌手甲 新歌"_s;
    QTest::newRow("case-sensitive keyword, hyphen merges")
        << u"3[4M,mp3,未验].Blue Sky - The Quillets"_s << u"quillets"_s << u"Blue Sky The Quillets"_s;
    QTest::newRow("Chinese majority drops Latin leftovers")
        << u"5[3M,rm,未验].歌手乙-老歌mp3"_s << QString() << u"歌手乙 老歌"_s;
    QTest::newRow("nothing after the bracket") << u"abc]"_s << QString() << QString();
    QTest::newRow("one character after the bracket") << u"x]."_s << QString() << QString();
    QTest::newRow("five blanks keep two") << u"a     b"_s << QString() << u"a  b"_s;
    QTest::newRow("no bracket: the whole title") << u"Sky 2005 Love"_s << QString() << u"Sky Love"_s;
    QTest::newRow("welcome row") << u"1.Tunoka欢迎您！请点击上面的\"搜歌\"按钮"_s << QString()
                                 << u"欢迎您 请点击上面的 搜歌 按钮"_s;
    QTest::newRow("keyword after the blank is left untrimmed")
        << u"1[1M,mp3,未验].新歌 歌手甲"_s << u"歌手甲"_s << u"新歌 歌手甲 "_s;
    // Each mark followed by a letter: every mark becomes one blank, and the leading one stays
    // because blanks are trimmed before the replacement.
    const QString ascii = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"_s;
    const QString others = u"－．、。，·？》《“：”；‘’【】『』§＋—）（×※…％￥＃◎！～"_s;
    QCOMPARE(ascii.size(), 32);
    QCOMPARE(others.size(), 33);
    QString asciiTitle = u"]."_s; // the first "]" and its follower go in the first step
    for (QChar mark : ascii)
        asciiTitle += mark + u"a"_s;
    QString othersTitle;
    for (QChar mark : others)
        othersTitle += mark + u"a"_s;
    QTest::newRow("every ASCII punctuation mark") << asciiTitle << QString() << u" a"_s.repeated(32);
    QTest::newRow("every other punctuation mark") << othersTitle << QString() << u" a"_s.repeated(33);
    QTest::newRow("other marks stay") << u"歌「新」〈曲〉"_s << QString() << u"歌「新」〈曲〉"_s;
    // Balanced counts keep the Latin letters; the euro sign is one byte in GBK.
    QTest::newRow("tie keeps Latin") << u"歌ab新"_s << QString() << u"歌ab新"_s;
    QTest::newRow("euro sign counts as single-byte") << u"歌新€€"_s << QString() << u"歌新€€"_s;
    QTest::newRow("characters GBK lacks count as single-byte") << u"歌新😀😀"_s << QString() << u"歌新😀😀"_s;
    // Counted by characters: the emoji is one, not two UTF-16 units.
    QTest::newRow("removed with the Latin leftovers") << u"歌新唱😀a"_s << QString() << u"歌新唱"_s;
    QTest::newRow("blanks are not counted") << u"歌新唱 a b"_s << QString() << u"歌新唱"_s;
    QTest::newRow("digits go before the trim") << u"12 歌"_s << QString() << u"歌"_s;
    QTest::newRow("tab is not a blank") << u"\tab"_s << QString() << u"\tab"_s;
    QTest::newRow("keyword each time, no overlap") << u"aaa"_s << u"aa"_s << u"aa a"_s;
}

void TestLyricKey::derive()
{
    QFETCH(QString, title);
    QFETCH(QString, keyword);
    QFETCH(QString, key);
    QCOMPARE(tnk::DeriveLyricKey(title, keyword), key);
}

QTEST_APPLESS_MAIN(TestLyricKey)
#include "tst_lyrickey.moc"
