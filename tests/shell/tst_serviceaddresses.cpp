/*
 * Checks the exact address text that ServiceAddresses builds from a service base for each request
 * the program makes, and the width text that goes into player addresses. Each data row pairs a
 * built address with the expected string, and a single slot compares them. Any change in parameter
 * order, spelling or encoding therefore fails a row.
 */
#include "shell/serviceaddresses.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using tnk::ServiceAddresses;

class TestServiceAddresses : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data();
    void addresses();
    void widthText_data();
    void widthText();
};

void TestServiceAddresses::addresses_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");
    // Every address starts with this base, trailing slash included, and its path piece is simply
    // appended after it.
    const ServiceAddresses a(u"http://svc.test/tnka/"_s);
    // The cid as text is the lowest signed 32-bit value, so the minus sign must pass through
    // unchanged.
    const QString id = u"-2147483648"_s;
    const QString song = u"http://m.test/a b.mp3?x=1&k=v"_s;
    QTest::newRow("1 configuration")
        << a.checkReg(id)
        << u"http://svc.test/tnka/checkReg_1005.asp?softVersion=1.067β&act=1&cid=-2147483648"_s;
    // With an empty cid the cid parameter is left out altogether, while url and Sn stay present
    // but empty; a pane width of 288 becomes wbPlayWidth=284.
    QTest::newRow("2 player start, no cid")
        << a.playerStart(288, QString())
        << u"http://svc.test/tnka/play.asp?softVersion=1.067β&act=play&wbPlayWidth=284&url=&Sn="_s;
    QTest::newRow("3 lyric start") << a.lyricStart() << u"http://svc.test/tnka/adv.asp"_s;
    // Spaces, "?" and "&" in the song address and name go in as they are, so the song's own query
    // runs into the address's own.
    QTest::newRow("4 play: song query passes unencoded")
        << a.play(id, 288, song, u"歌 名"_s)
        << u"http://svc.test/tnka/play.asp?softVersion=1.067β&act=play&cid=-2147483648&wbPlayWidth=284"
           u"&url=http://m.test/a b.mp3?x=1&k=v&Sn=歌 名"_s;
    QTest::newRow("5 exit notice") << a.exitNotice(u"7"_s)
                                   << u"http://svc.test/tnka/checkreg.asp?cid=7&act=9"_s;
    // The "&" inside the song name is not escaped either, so it reads as a parameter separator in
    // the result.
    QTest::newRow("6 collect")
        << a.collect(u"7"_s, u"http://m/x.mp3"_s, u"n&m"_s, u"k"_s)
        << u"http://svc.test/tnka/checkReg.asp?act=7&cid=7&url=http://m/x.mp3&songname=n&m&txtSn=k"_s;
    QTest::newRow("7 collection list")
        << a.favouriteList(u"a b"_s) << u"http://svc.test/tnka/listFavSong.asp?Qkey=a b"_s;
    QTest::newRow("8 rename")
        << a.renameNotice(u"7"_s, u"http://m/x.mp3"_s, u"新"_s)
        << u"http://svc.test/tnka/checkReg.asp?act=6&cid=7&url=http://m/x.mp3&songname=新"_s;
    QTest::newRow("9 side frame") << a.sideFrame(u"zz"_s) << u"http://svc.test/tnka/includeAdv.asp?zm=zz"_s;
    QTest::newRow("10 album frame") << a.albumFrame() << u"http://svc.test/tnka/tnkatopLocalPhoto.asp"_s;
    QTest::newRow("11 print lyric") << a.printLyric() << u"http://svc.test/tnka/printLyric.asp"_s;
    QTest::newRow("12 lyric link") << a.lyricLink(u"词"_s, false)
                                   << u"http://svc.test/tnka/adv.asp?ZQV_SN=词"_s;
    // A true flag appends flagonlysearchlyric straight after the keyword, with no separator.
    QTest::newRow("12 lyric-only link")
        << a.lyricLink(u"词"_s, true) << u"http://svc.test/tnka/adv.asp?ZQV_SN=词flagonlysearchlyric"_s;
    QTest::newRow("13 grid picture") << a.gridPicture() << u"http://svc.test/tnka/tnkaimg/1616GeZi.gif"_s;
    // The "../" is kept literally, not resolved against the base.
    QTest::newRow("14 background") << a.backgroundPicture() << u"http://svc.test/tnka/../mainimg/crvbg.gif"_s;
}

void TestServiceAddresses::addresses()
{
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

void TestServiceAddresses::widthText_data()
{
    QTest::addColumn<double>("paneWidth");
    QTest::addColumn<QString>("expected");
    // The width text is the pane width less 4, with no clamping (4 gives "0", 2 gives "-2"), and
    // fractions are printed only when present (288.5 gives "284.5").
    QTest::newRow("designed player") << 288.0 << u"284"_s;
    QTest::newRow("half pixel") << 288.5 << u"284.5"_s;
    QTest::newRow("single precision, not double") << 288.1 << u"284.1"_s;
    QTest::newRow("narrow") << 4.0 << u"0"_s;
    QTest::newRow("negative") << 2.0 << u"-2"_s;
}

void TestServiceAddresses::widthText()
{
    QFETCH(double, paneWidth);
    QFETCH(QString, expected);
    QCOMPARE(tnk::wbPlayWidthText(paneWidth), expected);
}

// These tests build no widgets, so no application object is created.
QTEST_APPLESS_MAIN(TestServiceAddresses)
#include "tst_serviceaddresses.moc"
