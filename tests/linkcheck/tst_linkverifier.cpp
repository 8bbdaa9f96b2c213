// Link verification on the main window: the size text, the report in the status box, the verify
// button on the song list, and verification during a search over crafted result pages.
#include "linkcheck/linkverifier.h"
#include "search/harvester.h"
#include "search/searchdriver.h"
#include "songlist/songlist.h"
#include "support/formharness.h"
#include "support/rawserver.h"
#include "support/testhttpserver.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);

QByteArray answerWith(const QByteArray& length, const QByteArray& type = "audio/mpeg")
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\nContent-Type: " + type + "\r\n\r\n";
}

QColor background(const QLineEdit* box)
{
    return box->palette().color(QPalette::Base);
}

struct Fixture
{
    FormHarness h;
    MainForm& f = *h.form;
    SongList songs{f};
    LinkVerifier verifier{f, songs};
    int plays = 0;

    Fixture()
    {
        QObject::connect(&verifier, &LinkVerifier::playRequested, [this] { ++plays; });
    }
};

} // namespace

class TestLinkVerifier : public QObject
{
    Q_OBJECT
private slots:
    void sizeText_data();
    void sizeText();
    void schemeAndHostOfAddresses();
    void reportsOfLinks_data();
    void reportsOfLinks();
    void statusBoxShowsOnlyWhenVerificationIsOn();
    void stopRequestedBeforeGivesMinusOneAndSendsNothing();
    void verifyButtonRemovesDeadRowOrOffersToPlay();
    void searchListsVerifiedRowsFirst_data();
    void searchListsVerifiedRowsFirst();
    void stopDuringASearchProbeEndsIt_data();
    void stopDuringASearchProbeEndsIt();
    void sideBySideListsAsOneAtATime_data();
    void sideBySideListsAsOneAtATime();
    void stopEndsEveryProbeAtOnce();
};

void TestLinkVerifier::sizeText_data()
{
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("3.5M") << u"3670016"_s << u"大小:3.5M"_s << true;
    QTest::newRow("1M") << u"1048576"_s << u"大小:1M"_s << true;
    QTest::newRow("0.5M") << u"524288"_s << u"大小:0.5M"_s << true;
    QTest::newRow("10M") << u"10485760"_s << u"大小:10M"_s << true;
    QTest::newRow("3.29M") << u"3456789"_s << u"大小:3.29M"_s << true;
    QTest::newRow("117.M") << u"123456789"_s << u"大小:117.M"_s << true;
    QTest::newRow("blank-cut value") << u"670016"_s << u"大小:0.63M"_s << true;
    QTest::newRow("missing") << u"0"_s << u"不详"_s << false;
    QTest::newRow("negative") << u"-5"_s << u"不详"_s << false;
    QTest::newRow("not a number") << u"lots"_s << u"lots"_s << false;
}

void TestLinkVerifier::sizeText()
{
    QFETCH(QString, length);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const SizeReading size = readSize(length);
    QCOMPARE(size.text, text);
    QCOMPARE(size.valid, valid);
}

void TestLinkVerifier::schemeAndHostOfAddresses()
{
    QCOMPARE(schemeAndHost(u"http://m.test:8080/a/b.mp3"_s), u"http://m.test:8080"_s);
    QCOMPARE(schemeAndHost(u"http://m.test"_s), u"http://m.test"_s);
    QCOMPARE(schemeAndHost(u"m.test/a.mp3"_s), u"m.test"_s);
}

void TestLinkVerifier::reportsOfLinks_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: a refused port
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("report"); // before the scheme and host
    QTest::newRow("valid") << answerWith("3670016") << 1 << u"有效:大小:3.5M:audio/mpeg:"_s;
    QTest::newRow("length zero") << answerWith("0") << -1 << u"无效:不详:audio/mpeg:"_s;
    QTest::newRow("length not a number") << answerWith("many") << -1 << u"无效:many:audio/mpeg:"_s;
    QTest::newRow("lower-case length")
        << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 9\r\n\r\n123456789") << -1 << u"无效:不详:0:"_s;
    QTest::newRow("refused") << QByteArray() << -1 << u"无效:不详:0:"_s;
}

void TestLinkVerifier::reportsOfLinks()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    QFETCH(QString, report);

    RawServer server(answer);
    RefusedPort refused;
    const QString link = answer.isEmpty() ? refused.url(u"/dead/song.mp3"_s) : server.url(u"/songs/a.mp3"_s);
    const QString host = link.section(u'/', 0, 2);

    Fixture fx;
    fx.f.txtInfo->show();
    QCOMPARE(fx.verifier.chkSongUrl(link), result);
    QCOMPARE(fx.f.txtInfo->text(), report + host);
    QCOMPARE(fx.f.txtInfo->toolTip(), report + host);
    QCOMPARE(background(fx.f.txtInfo), result == 1 ? Green : Red);
    QVERIFY(fx.f.txtInfo->isHidden());
    if (!answer.isEmpty()) {
        // The song's own address is the agent name.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().first().contains(QByteArray("\r\nUser-Agent: " + link.toUtf8() + "\r\n")));
    }
}

void TestLinkVerifier::statusBoxShowsOnlyWhenVerificationIsOn()
{
    RawServer server(answerWith("100"));
    for (const QString& count : {u"3"_s, u"0"_s}) {
        Fixture fx;
        fx.f.cmbCRC->setCurrentText(count);
        bool shownDuringProbe = false;
        // Runs in the probe's first yield.
        QTimer::singleShot(0, [&] { shownDuringProbe = !fx.f.txtInfo->isHidden(); });
        QCOMPARE(fx.verifier.chkSongUrl(server.url(u"/a.mp3"_s)), 1);
        QCOMPARE(shownDuringProbe, count != u"0");
        QVERIFY(fx.f.txtInfo->text().startsWith(u"有效:"_s));
        QVERIFY(fx.f.txtInfo->isHidden());
    }
}

void TestLinkVerifier::stopRequestedBeforeGivesMinusOneAndSendsNothing()
{
    RawServer server(answerWith("100"));
    Fixture fx;
    fx.f.cmbCRC->setCurrentText(u"3"_s);
    fx.f.state.stop.request();
    const QString before = fx.f.txtInfo->text();
    QCOMPARE(fx.verifier.chkSongUrl(server.url(u"/a.mp3"_s)), -1);
    QCOMPARE(fx.f.txtInfo->text(), before);
    QVERIFY(fx.f.txtInfo->isHidden());
    QTest::qWait(200);
    QVERIFY(server.requests().isEmpty());
}

void TestLinkVerifier::verifyButtonRemovesDeadRowOrOffersToPlay()
{
    RawServer live(answerWith("2048"));
    RefusedPort refused;
    Fixture fx;
    MainForm& f = fx.f;
    const QString first = live.url(u"/one.mp3"_s);
    const QString dead = refused.url(u"/two.mp3"_s);
    const QString third = live.url(u"/three.mp3"_s);
    fx.songs.AppendRow(u"1.one"_s, first);
    fx.songs.AppendRow(u"2.two"_s, dead);
    fx.songs.AppendRow(u"3.three"_s, third);

    // A dead row goes, and the addresses below it move up.
    fx.songs.select(1);
    f.picBtnBar->show();
    f.state.stop.request(); // the value outside a search: the button runs anyway
    fx.verifier.cmdCRC_Click();
    QCOMPARE(fx.songs.count(), 2);
    QCOMPARE(fx.songs.title(1), u"3.three"_s);
    QCOMPARE(f.state.arrSongUrl.at(0), first);
    QCOMPARE(f.state.arrSongUrl.at(1), third);
    QVERIFY(fx.h.dialogs.shown.isEmpty());
    QVERIFY(f.picBtnBar->isHidden());
    QVERIFY(f.txtInfo->isHidden());
    QVERIFY(!f.state.stop.requested());

    // A live row: the question, and a play on Yes only.
    fx.songs.select(0);
    fx.h.dialogs.answers << Dialogs::Answer::No << Dialogs::Answer::Yes;
    fx.verifier.cmdCRC_Click();
    QCOMPARE(fx.plays, 0);
    fx.verifier.cmdCRC_Click();
    QCOMPARE(fx.plays, 1);
    QCOMPARE(fx.songs.count(), 2);
    QCOMPARE(fx.h.dialogs.shown.size(), 2);
    QCOMPARE(fx.h.dialogs.shown.first().text, u"地址"_s + first + u"有效，是否立即播放？"_s);
    QCOMPARE(fx.h.dialogs.shown.first().title, u"校验成功"_s);
    QVERIFY(fx.h.dialogs.shown.first().buttons == Dialogs::Buttons::YesNo);

    // Without a selection nothing is probed, and the bar still goes.
    fx.songs.clear();
    f.picBtnBar->show();
    const auto probes = live.requests().size();
    fx.verifier.cmdCRC_Click();
    QVERIFY(f.picBtnBar->isHidden());
    QCOMPARE(live.requests().size(), probes);
}

namespace {

// A result page with one link cell per link.
QString pageOf(const QStringList& links)
{
    QString cells;
    for (const QString& link : links)
        cells += u"<tr><td><a href=\""_s + link + u"\">"_s + link.section(u'/', -1) + u"</a></td></tr>"_s;
    return u"<html><body><table>"_s + cells + u"</table></body></html>"_s;
}

struct SearchFixture
{
    TestHttpServer pages;
    FormHarness h;
    MainForm& f = *h.form;
    SongList songs{f};
    LinkVerifier verifier{f, songs};
    Harvester harvester{f, songs, verifier};
    SearchDriver driver{f, songs, harvester};

    SearchFixture()
    {
        pages.listen();
        f.state.config.strsearchurl1 = pages.url(u"/m?lm=-1&word="_s);
        f.state.config.strsearchurl2 = u"&pn="_s;
        f.txtPgNum->setText(u"1"_s);
        f.txtSN->setCurrentText(u"kw"_s);
    }
};

} // namespace

void TestLinkVerifier::searchListsVerifiedRowsFirst_data()
{
    QTest::addColumn<int>("probesAtOnce");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("side by side") << LinkVerifier::MostProbesAtOnce;
}

void TestLinkVerifier::searchListsVerifiedRowsFirst()
{
    QFETCH(int, probesAtOnce);
    RawServer live(answerWith("3670016"));
    RefusedPort refused;
    const QString l1 = live.url(u"/live-one.mp3"_s), l2 = live.url(u"/live-two.mp3"_s),
                  l3 = live.url(u"/live-three.mp3"_s), l4 = live.url(u"/live-four.mp3"_s);
    const QString d1 = refused.url(u"/dead-one.mp3"_s), d2 = refused.url(u"/dead-two.mp3"_s),
                  d3 = refused.url(u"/dead-three.mp3"_s);
    SearchFixture fx;
    fx.verifier.setProbesAtOnce(probesAtOnce);
    fx.pages.page(u"/m"_s, pageOf({d1, l1, d2, l2, l3, d3, l4}));
    fx.f.cmbCRC->setCurrentText(u"3"_s);
    fx.driver.cmdGO_MouseDown(1);

    const QStringList expected = {u"1[未知,mp3,有效].kw"_s, u"2[未知,mp3,有效].live-two.mp3"_s,
                                  u"3[未知,mp3,有效].live-three.mp3"_s, u"4[未知,mp3,未验].dead-three.mp3"_s,
                                  u"5[未知,mp3,未验].live-four.mp3"_s};
    QStringList titles;
    for (int row = 0; row < fx.songs.count(); ++row)
        titles << fx.songs.title(row);
    QCOMPARE(titles, expected);
    const QStringList urls = {l1, l2, l3, d3, l4};
    for (int row = 0; row < urls.size(); ++row)
        QCOMPARE(fx.f.state.arrSongUrl.at(row), urls.at(row));
    QCOMPARE(fx.songs.colour(), int(SongList::Green));
    // One at a time, only the links up to the third valid one are probed; side by side, the
    // fourth may have been probed ahead.
    if (probesAtOnce == 1)
        QCOMPARE(live.requests().size(), 3);
    else
        QVERIFY(live.requests().size() >= 3);

    // The verify button on the unverified dead row removes it.
    fx.songs.select(3);
    fx.verifier.cmdCRC_Click();
    QCOMPARE(fx.songs.count(), 4);
    QCOMPARE(fx.songs.title(3), u"5[未知,mp3,未验].live-four.mp3"_s);
    QCOMPARE(fx.f.state.arrSongUrl.at(3), l4);
}

void TestLinkVerifier::stopDuringASearchProbeEndsIt_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Esc in the status box") << true;
    QTest::newRow("search button pressed again") << false;
}

void TestLinkVerifier::stopDuringASearchProbeEndsIt()
{
    QFETCH(bool, byEscape);
    RawServer silent(QByteArray(), RawServer::Mode::Silent);
    RawServer live(answerWith("1000"));
    SearchFixture fx;
    // One probe at a time: the later links are then never sent (side by side, they would be
    // probed ahead; stopEndsEveryProbeAtOnce covers that).
    fx.verifier.setProbesAtOnce(1);
    fx.f.show(); // keys reach a focused status box only in a shown window
    fx.pages.page(u"/m"_s,
                  pageOf({silent.url(u"/hangs.mp3"_s), live.url(u"/a.mp3"_s), live.url(u"/b.mp3"_s)}));
    fx.f.cmbCRC->setCurrentText(u"3"_s);
    QTimer::singleShot(500, [&] {
        if (byEscape) {
            QVERIFY(fx.f.txtInfo->hasFocus());
            QTest::keyClick(fx.f.txtInfo, Qt::Key_Escape);
        } else {
            fx.driver.cmdGO_MouseDown(1);
        }
    });
    QElapsedTimer clock;
    clock.start();
    fx.driver.cmdGO_MouseDown(1);
    // Far within the probe's own time limit; every later link is refused without a probe.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(silent.requests().size(), 1);
    QVERIFY(live.requests().isEmpty());
    QCOMPARE(fx.songs.count(), 0);
    QCOMPARE(fx.f.cmdGO->text(), u"搜"_s);
}

namespace {

// What a search leaves and shows: the rows, the list's colour, and every text of the status box in
// order with its background at that moment, and the box's last tooltip.
struct SearchOutcome
{
    QStringList rows; // title and address
    int colour = 0;
    QStringList statusTexts;
    QString tooltip;

    bool operator==(const SearchOutcome& other) const
    {
        return rows == other.rows && colour == other.colour && statusTexts == other.statusTexts &&
               tooltip == other.tooltip;
    }
};

char* toString(const SearchOutcome& outcome)
{
    return QTest::toString(u"rows: "_s + outcome.rows.join(u"; "_s) + u"\ncolour: "_s +
                           QString::number(outcome.colour) + u"\nstatus: "_s +
                           outcome.statusTexts.join(u"; "_s) + u"\ntooltip: "_s + outcome.tooltip);
}

// Runs a search over `pages` (one list of links a page) with verification count `count` and the
// format `format`, `probesAtOnce` probes at once.
SearchOutcome searchOutcome(const QList<QStringList>& pages, const QString& format, const QString& count,
                            int probesAtOnce)
{
    SearchFixture fx;
    fx.verifier.setProbesAtOnce(probesAtOnce);
    for (int page = 1; page <= pages.size(); ++page) {
        fx.pages.page(resultPageAddress(u"/m?lm=-1&word="_s, u"kw"_s, u"&pn="_s, page,
                                        format == u"全部" ? QString() : format),
                      pageOf(pages.at(page - 1)));
    }
    fx.f.txtPgNum->setText(QString::number(pages.size()));
    fx.f.cmbFormat->setCurrentText(format);
    fx.f.cmbCRC->setCurrentText(count);

    SearchOutcome outcome;
    QObject::connect(fx.f.txtInfo, &QLineEdit::textChanged, fx.f.txtInfo, [&](const QString& text) {
        outcome.statusTexts << text + u" / "_s + background(fx.f.txtInfo).name();
    });
    fx.driver.cmdGO_MouseDown(1);
    for (int row = 0; row < fx.songs.count(); ++row)
        outcome.rows << fx.songs.title(row) + u" "_s + fx.f.state.arrSongUrl.at(row);
    outcome.colour = fx.songs.colour();
    outcome.tooltip = fx.f.txtInfo->toolTip();
    return outcome;
}

// Paths "/d<ms>/<name>": answered after <ms>; a name beginning with "dead" with length 0, any other
// with half a megabyte for each unit of the number in its name, and a type of its extension.
HeaderHost::Answer delayedAnswer(const QByteArray& path)
{
    const QList<QByteArray> parts = path.split('/');
    const QByteArray name = parts.value(2);
    QByteArray digits;
    for (const char c : name) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    const qint64 length = name.startsWith("dead") ? 0 : 524288 * digits.toLongLong();
    return {parts.value(1).mid(1).toInt(),
            answerWith(QByteArray::number(length), "audio/x-" + name.mid(name.lastIndexOf('.') + 1))};
}

} // namespace

void TestLinkVerifier::sideBySideListsAsOneAtATime_data()
{
    // Links as "m:" (the delayed media host) or "x:" (a refused port) and a path; later links
    // mostly answer first.
    QTest::addColumn<QList<QStringList>>("pages");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("count");
    QTest::newRow("count reached inside the page")
        << QList<QStringList>{{u"m:/d600/s1.mp3"_s, u"m:/d500/dead1.mp3"_s, u"x:/gone1.mp3"_s,
                               u"m:/d400/s2.mp3"_s, u"m:/d50/s3.wma"_s, u"m:/d300/dead2.mp3"_s,
                               u"m:/d100/s4.mp3"_s, u"m:/d250/s5.mp3"_s, u"m:/d10/s6.mp3"_s,
                               u"m:/d200/s7.mp3"_s, u"m:/d0/s8.mp3"_s}}
        << u"全部"_s << u"5"_s;
    QTest::newRow("format filter") << QList<QStringList>{{u"m:/d300/s1.mp3"_s, u"m:/d250/s2.wma"_s,
                                                          u"m:/d200/dead1.wma"_s, u"m:/d0/s3.mp3"_s,
                                                          u"m:/d100/s4.wma"_s, u"m:/d50/s5.wma"_s,
                                                          u"m:/d0/s6.wma"_s}}
                                   << u".wma"_s << u"2"_s;
    QTest::newRow("count reached on the next page")
        << QList<QStringList>{{u"m:/d300/s1.mp3"_s, u"m:/d0/dead1.mp3"_s, u"m:/d100/s2.mp3"_s},
                              {u"m:/d400/s3.mp3"_s, u"m:/d0/dead2.mp3"_s, u"x:/gone2.mp3"_s,
                               u"m:/d100/s4.mp3"_s, u"m:/d0/s5.mp3"_s, u"m:/d200/s6.mp3"_s}}
        << u"全部"_s << u"4"_s;
    QTest::newRow("more to check than links")
        << QList<QStringList>{{u"m:/d200/s1.mp3"_s, u"m:/d150/dead1.mp3"_s, u"m:/d100/s2.mp3"_s,
                               u"x:/gone1.mp3"_s, u"m:/d50/s3.mp3"_s, u"m:/d0/s4.mp3"_s,
                               u"m:/d250/dead2.mp3"_s, u"m:/d20/s5.mp3"_s, u"m:/d120/s6.mp3"_s,
                               u"m:/d10/s7.mp3"_s}}
        << u"全部"_s << u"30"_s;
}

void TestLinkVerifier::sideBySideListsAsOneAtATime()
{
    QFETCH(QList<QStringList>, pages);
    QFETCH(QString, format);
    QFETCH(QString, count);
    HeaderHost media(delayedAnswer);
    RefusedPort refused;
    for (QStringList& links : pages) {
        for (QString& link : links)
            link = link.startsWith(u"m:"_s) ? media.url(link.mid(2)) : refused.url(link.mid(2));
    }

    const SearchOutcome oneAtATime = searchOutcome(pages, format, count, 1);
    QCOMPARE(media.mostHeldAtOnce(), 1);
    QVERIFY(!oneAtATime.rows.isEmpty());

    media.resetCounts();
    const qsizetype before = media.requests().size();
    const SearchOutcome sideBySide = searchOutcome(pages, format, count, LinkVerifier::MostProbesAtOnce);
    QCOMPARE(sideBySide, oneAtATime);
    // The probes did run side by side, and their answers came in another order than the requests.
    QVERIFY(media.mostHeldAtOnce() > 1);
    QVERIFY(media.mostHeldAtOnce() <= LinkVerifier::MostProbesAtOnce);
    QList<QByteArray> requested;
    for (const QByteArray& head : media.requests().mid(before))
        requested << head.left(head.indexOf("\r\n")).split(' ').value(1);
    bool outOfOrder = false;
    qsizetype previous = -1;
    for (const QByteArray& path : media.answered()) {
        const qsizetype at = requested.indexOf(path);
        outOfOrder = outOfOrder || at < previous;
        previous = at;
    }
    QVERIFY(outOfOrder);
}

void TestLinkVerifier::stopEndsEveryProbeAtOnce()
{
    // Every link's server holds its request without answering; the search button is pressed
    // again while the probes wait.
    RawServer silent(QByteArray(), RawServer::Mode::Silent);
    QStringList links;
    for (int n = 1; n <= 12; ++n)
        links << silent.url(u"/held%1.mp3"_s.arg(n));
    QList<SearchOutcome> outcomes;
    for (const int probesAtOnce : {1, LinkVerifier::MostProbesAtOnce}) {
        const int before = silent.requests().size();
        const int closedBefore = silent.closedByPeer();
        SearchFixture fx;
        fx.verifier.setProbesAtOnce(probesAtOnce);
        fx.pages.page(u"/m"_s, pageOf(links));
        fx.f.cmbCRC->setCurrentText(u"10"_s);
        SearchOutcome outcome;
        QObject::connect(fx.f.txtInfo, &QLineEdit::textChanged, fx.f.txtInfo, [&](const QString& text) {
            outcome.statusTexts << text + u" / "_s + background(fx.f.txtInfo).name();
        });
        int sentBeforeStop = 0;
        QTimer::singleShot(500, [&] {
            sentBeforeStop = silent.requests().size() - before;
            fx.driver.cmdGO_MouseDown(1);
        });
        QElapsedTimer clock;
        clock.start();
        fx.driver.cmdGO_MouseDown(1);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(fx.songs.count(), 0);
        QCOMPARE(fx.f.cmdGO->text(), u"搜"_s);
        // As many probes as may run at once were waiting, and each of their connections is closed.
        QCOMPARE(sentBeforeStop, probesAtOnce);
        QTRY_COMPARE_WITH_TIMEOUT(silent.closedByPeer() - closedBefore, probesAtOnce, 1000);
        QTest::qWait(200);
        QCOMPARE(silent.requests().size() - before, probesAtOnce);
        outcome.tooltip = fx.f.txtInfo->toolTip();
        outcomes << outcome;
    }
    // The probe waited on reports the stop as one probe alone does, and nothing follows it.
    QCOMPARE(outcomes.at(1), outcomes.at(0));
    QVERIFY(outcomes.at(0).tooltip.startsWith(u"无效:不详:0:"_s));
}

QTEST_MAIN(TestLinkVerifier)
#include "tst_linkverifier.moc"
