// Result-page harvesting on crafted pages served over HTTP and read through the hidden browser.
#include "search/harvester.h"
#include "search/markup.h"
#include "search/substringfilter.h"
#include "songlist/songlist.h"
#include "support/formharness.h"
#include "support/testhttpserver.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QProxyStyle>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

// A search engine's page: a layout table with the engine's own links, then the results table.
QString resultPage(const QString& cells)
{
    return u"<html><head><title>r</title></head><body><table><tr><td><a "
           u"href=\"http://localhost/\">首页</a></td>"
           u"</tr></table><div><table>"_s +
           cells + u"</table></div></body></html>"_s;
}

QString row(const QString& cells)
{
    return u"<tr>"_s + cells + u"</tr>"_s;
}

struct Fixture
{
    TestHttpServer server;
    FormHarness h;
    SongList songs{*h.form};
    RecordingLinkChecker links;
    Harvester harvester{*h.form, songs, links};

    Fixture()
    {
        server.listen();
        h.form->state.config.strsearchurl1 = server.url(u"/m?ct=1&lm=-1&word="_s);
        h.form->state.config.strsearchurl2 = u"&pn="_s;
        h.form->txtSN->setCurrentText(u"Box Text"_s);
        h.form->state.songCount = -1;
        h.form->state.stop.clear();
    }
    QStringList titles() const
    {
        QStringList list;
        for (int i = 0; i < songs.count(); ++i)
            list << songs.title(i);
        return list;
    }
    QStringList urls() const
    {
        QStringList list;
        for (int i = 0; i < songs.count(); ++i)
            list << songs.url(i);
        return list;
    }
};

// Records the text of every list row measured, on any thread.
class RecordingStyle : public QProxyStyle
{
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_ItemViewItem) {
            const QMutexLocker lock(&m_mutex);
            m_texts << static_cast<const QStyleOptionViewItem*>(option)->text;
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    QStringList texts() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_texts;
    }

private:
    mutable QMutex m_mutex;
    mutable QStringList m_texts;
};

} // namespace

class TestHarvester : public QObject
{
    Q_OBJECT
private slots:
    void numberText_data();
    void numberText();
    void sizeShortcutNeverHidesASize();
    void substringFilterAnswersAsContains();
    void addresses_data();
    void addresses();
    void rowsSizesAndTitles();
    void sizeCellsTakeOnlyBlanks();
    void cellRules();
    void formatFilter();
    void nothingFound();
    void playingRowIsSelected();
    void verificationCount();
    void outerLayoutCell();
    void pagesReadWithTheirParseGiveTheWalksRows();
    void rowsOfPagesReadAheadAreMeasuredBeforeTheirTurn();
    void uncheckedPageGoesInAsOneChange();
};

void TestHarvester::numberText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::newRow("decimal and blank") << u"3.5 "_s << true;
    QTest::newRow("whole") << u"512"_s << true;
    QTest::newRow("group commas") << u"1,024.5"_s << true;
    QTest::newRow("sign and exponent") << u" -1.5e3 "_s << true;
    QTest::newRow("point first") << u".5"_s << true;
    QTest::newRow("unit left over") << u"3.5 b"_s << false;
    QTest::newRow("rate") << u"2/s"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("letters") << u"abc"_s << false;
}

void TestHarvester::numberText()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QCOMPARE(isNumberText(text), number);
}

// The size shortcut's rule read one character at a time.
static bool mayBeSizeTextOneByOne(const QString& cell)
{
    bool inTag = false;
    bool impossible = false;
    for (const QChar c : cell) {
        if (c == u'<' || c == u'>') {
            if (inTag == (c == u'<'))
                return true;
            inTag = !inTag;
        } else if (!inTag && c.unicode() < 0x80 && !c.isDigit() && !c.isSpace() &&
                   !QStringView(u"+-,.eEdDmk").contains(c)) {
            impossible = true;
        }
    }
    return inTag || !impossible;
}

void TestHarvester::sizeShortcutNeverHidesASize()
{
    // A cell the shortcut rules out must never have a text that reads as a size.
    const QStringList pieces{u"<"_s, u">"_s, u"<td>"_s, u"</td>"_s, u"<b>"_s, u"1"_s, u"5"_s,      u"."_s,
                             u" "_s, u"m"_s, u"k"_s,    u"e"_s,     u","_s,   u"a"_s, u"&nbsp;"_s, u"中"_s};
    QRandomGenerator random(19991231); // fixed seed: a failure repeats
    int ruledOut = 0;
    for (int round = 0; round < 20000; ++round) {
        QString cell;
        // Some long cells: the shortcut reads sixteen characters at a time.
        const int count = int(random.bounded(0, round % 4 == 0 ? 64 : 16));
        for (int k = 0; k < count; ++k)
            cell += pieces.at(int(random.bounded(pieces.size())));
        const bool mayBe = mayBeSizeText(cell);
        QVERIFY2(mayBe == mayBeSizeTextOneByOne(cell), qPrintable(u"cell \""_s + cell + u'"'));
        if (mayBe)
            continue;
        ++ruledOut;
        const QString text = delAllSpans(cell, u"<"_s, u">"_s);
        for (const QChar unit : {u'm', u'k'}) {
            QString number = text;
            number.remove(unit);
            QVERIFY2(!text.contains(unit) || !isNumberText(number), qPrintable(u"cell \""_s + cell + u'"'));
        }
    }
    QVERIFY(ruledOut > 1000); // the generator reaches the shortcut
    QVERIFY(!mayBeSizeText(u"<td><a href=\"x\">Song</a></td><td>3.5 M</td>"_s));
    QVERIFY(mayBeSizeText(u"<b>3.5</b> m"_s));
}

void TestHarvester::substringFilterAnswersAsContains()
{
    // Words cut from the text (across the pieces' seams too), near misses and other words.
    const QStringList pieces{u"http://127.0.0.1/media/"_s,
                             u"林夏"_s,
                             u"song"_s,
                             u"1"_s,
                             u"2"_s,
                             u".mp3"_s,
                             u"@#"_s,
                             u"#$"_s,
                             u"a"_s,
                             u"/"_s};
    QRandomGenerator random(20260101); // fixed seed: a failure repeats
    for (int round = 0; round < 200; ++round) {
        SubstringFilter filter;
        // Some long texts, so that the filter grows on the way.
        const int count = int(random.bounded(0, round % 20 == 0 ? 800 : 30));
        for (int k = 0; k < count; ++k) {
            filter.append(pieces.at(int(random.bounded(pieces.size()))));
            const QString& text = filter.text();
            for (int w = 0; w < 5; ++w) {
                QString word;
                if (w < 3 && !text.isEmpty()) {
                    const qsizetype at = random.bounded(text.size());
                    word = text.mid(at, random.bounded(1, 20));
                    if (w == 2 && !word.isEmpty())
                        word[random.bounded(word.size())] = u'9';
                } else {
                    for (int c = int(random.bounded(1, 6)); c > 0; --c)
                        word += pieces.at(int(random.bounded(pieces.size())));
                }
                QVERIFY2(filter.contains(word) == text.contains(word),
                         qPrintable(u"\""_s + word + u"\" in \""_s + text + u'"'));
            }
        }
    }
}

void TestHarvester::addresses_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("address");
    QTest::newRow("page 1") << 1 << QString() << u"u1?lm=-1&word=kw&pn=0"_s;
    QTest::newRow("page 2") << 2 << QString() << u"u1?lm=-1&word=kw&pn=30"_s;
    QTest::newRow("rm code") << 3 << u".rm"_s << u"u1?lm=1&word=kw&pn=60"_s;
    QTest::newRow("mp3 code") << 1 << u".mp3"_s << u"u1?lm=0&word=kw&pn=0"_s;
    QTest::newRow("wma code") << 1 << u".wma"_s << u"u1?lm=2&word=kw&pn=0"_s;
    QTest::newRow("swf keeps lm=-1") << 1 << u".swf"_s << u"u1?lm=-1&word=kw&pn=0"_s;
}

void TestHarvester::addresses()
{
    QFETCH(int, page);
    QFETCH(QString, format);
    QFETCH(QString, address);
    QCOMPARE(resultPageAddress(u"u1?lm=-1&word="_s, u"kw"_s, u"&pn="_s, page, format), address);
}

void TestHarvester::rowsSizesAndTitles()
{
    Fixture f;
    // Sizes stand in cells of their own, before and after the links; records and sizes pair by order.
    f.server.page(
        u"/m"_s,
        resultPage(
            row(u"<td>3.5 m</td><td><a href=\"http://m.test/a/One.MP3\">First <b>Song</b></a></td>"_s) +
            row(u"<td><a href=\"http://m.test/b.mp3\">Second &amp; Co</a></td><td>700K</td>"_s) +
            row(u"<td><a href=\"http://m.test/c.wma\">Third</a></td><td>3.5 mb</td>"_s)));
    f.harvester.getSongName(u"  kw  "_s, 1);

    QCOMPARE(f.titles(), QStringList({u"1[3.5M,mp3,未验].Box Text"_s, u"2[700k,mp3,未验].second &amp; co"_s,
                                      u"3[未知,wma,未验].third"_s}));
    QCOMPARE(f.urls(),
             QStringList({u"http://m.test/a/one.mp3"_s, u"http://m.test/b.mp3"_s, u"http://m.test/c.wma"_s}));
    QCOMPARE(f.songs.colour(), int(SongList::Red));
    QCOMPARE(f.h.form->state.songCount, 2);
    QCOMPARE(f.h.form->txtInfo->text(), u"已搜索到3支有关\"kw\"的歌曲"_s);
    QVERIFY(f.server.requests().contains(u"/m?ct=1&lm=-1&word=kw&pn=0"_s));

    // A later page goes on numbering; its first row shows its cell text.
    f.server.page(u"/m"_s, resultPage(row(u"<td><a href=\"http://m.test/d.mp3\">Fourth</a></td>"_s)));
    f.harvester.getSongName(u"kw"_s, 2);
    QCOMPARE(f.titles().last(), u"4[未知,mp3,未验].fourth"_s);
    QVERIFY(f.server.requests().contains(u"/m?ct=1&lm=-1&word=kw&pn=30"_s));
}

void TestHarvester::sizeCellsTakeOnlyBlanks()
{
    Fixture f;
    // Cells broken over lines or holding tabs are no sizes; blanks around a size are.
    f.server.page(u"/m"_s,
                  resultPage(row(u"<td>\n3.5 m\n</td><td>\t700k</td><td>http://m.test/a.mp3</td>"_s) +
                             row(u"<td> 2 m </td><td>http://m.test/b.mp3</td>"_s) +
                             row(u"<td>http://m.test/c.mp3</td>"_s)));
    f.harvester.getSongName(u"kw"_s, 1);
    QCOMPARE(f.titles(), QStringList({u"1[2M,mp3,未验].Box Text"_s, u"2[未知,mp3,未验].http://m.test/b.mp3"_s,
                                      u"3[未知,mp3,未验].http://m.test/c.mp3"_s}));
}

void TestHarvester::cellRules()
{
    Fixture f;
    f.server.page(
        u"/m"_s,
        resultPage(
            // .rm comes first in the extension order, and its title is the search box's text
            row(u"<td><a href=\"http://m.test/x.mp3\">both</a> <a href=\"http://m.test/y.rm\">rm</a></td>"_s) +
            // the last "http://" before the extension wins: the embedded address
            row(u"<td><a href=\"http://jump.test/go?u=http://m.test/inner.mp3\">embedded</a></td>"_s) +
            // the engine's own links are skipped, media link or not
            row(u"<td><a href=\"http://localhost/m?word=x\">more</a> http://m.test/engine.mp3</td>"_s) +
            // backslashes turn into slashes; three slashes after the host become two
            row(u"<td>http://m.test\\dir\\back.mp3</td>"_s) + row(u"<td>http://m.test///triple.mp3</td>"_s) +
            // a body that is part of an earlier record on the page is dropped
            row(u"<td>http://m.test/song2.mp3</td>"_s) + row(u"<td>http://m.test/song.mp3</td>"_s) +
            // the order decides, not the place in the cell; ".ra" comes before ".ram"
            row(u"<td>http://m.test/clip.ra and http://m.test/x.wmv</td>"_s) +
            row(u"<td>http://m.test/tune.ram</td>"_s)));
    f.harvester.getSongName(u"kw"_s, 1);
    QCOMPARE(f.urls(), QStringList({u"http://m.test/y.rm"_s, u"http://m.test/inner.mp3"_s,
                                    u"http://m.test/dir/back.mp3"_s, u"http://m.test//triple.mp3"_s,
                                    u"http://m.test/song2.mp3"_s, u"http://m.test/x.wmv"_s,
                                    u"http://m.test/tune.ra"_s}));
    QCOMPARE(f.titles().at(0), u"1[未知,rm,未验].Box Text"_s);
    QCOMPARE(f.titles().at(1), u"2[未知,mp3,未验].embedded"_s);
}

void TestHarvester::formatFilter()
{
    Fixture f;
    f.server.page(u"/m"_s,
                  resultPage(row(u"<td>http://m.test/a.mp3</td>"_s) + row(u"<td>http://m.test/b.swf</td>"_s) +
                             row(u"<td>http://m.test/c.swf</td>"_s)));
    f.h.form->cmbFormat->setCurrentText(u".swf"_s);
    f.harvester.getSongName(u"kw"_s, 1);
    QCOMPARE(f.urls(), QStringList({u"http://m.test/b.swf"_s, u"http://m.test/c.swf"_s}));
    QCOMPARE(f.titles().at(0), u"1[未知,swf,未验].Box Text"_s);
    QVERIFY(f.server.requests().last().contains(u"lm=-1"_s));

    f.h.form->cmbFormat->setCurrentText(u".rm"_s);
    f.harvester.getSongName(u"kw"_s, 1);
    QVERIFY(f.server.requests().last().contains(u"lm=1&"_s));
}

void TestHarvester::nothingFound()
{
    Fixture f;
    f.server.page(u"/m"_s, resultPage(row(u"<td>没有结果</td><td>http://localhost/m.mp3</td>"_s)));
    f.h.form->txtInfo->hide();
    f.harvester.getSongName(u"kw"_s, 1);
    QCOMPARE(f.songs.count(), 0);
    QVERIFY(f.h.form->txtInfo->isVisibleTo(f.h.form.get()));
    QCOMPARE(f.h.form->txtInfo->text(),
             u"对不起,没找到任何符合【Box Text】这个关键词条件的歌曲，请改变关键词再搜。"_s);

    // A blank keyword loads nothing at all.
    const int requests = int(f.server.requests().size());
    f.harvester.getSongName(u"   "_s, 1);
    QCOMPARE(int(f.server.requests().size()), requests);
}

void TestHarvester::playingRowIsSelected()
{
    Fixture f;
    f.server.page(
        u"/m"_s, resultPage(row(u"<td>http://m.test/a.mp3</td>"_s) + row(u"<td>http://m.test/b.mp3</td>"_s)));
    f.h.form->lblPlaying->setText(u"http://m.test/b.mp3"_s);
    f.harvester.getSongName(u"kw"_s, 1);
    QCOMPARE(f.songs.selected(), 1);
}

void TestHarvester::verificationCount()
{
    Fixture f;
    f.links.answer = [](const QString& link) {
        return link.contains(u"dead"_s) ? -1 : 1;
    };
    f.server.page(
        u"/m"_s,
        resultPage(row(u"<td>http://m.test/a.mp3</td>"_s) + row(u"<td>http://m.test/dead.mp3</td>"_s) +
                   row(u"<td>http://m.test/b.mp3</td>"_s) + row(u"<td>http://m.test/c.mp3</td>"_s)));
    f.h.form->cmbCRC->setCurrentText(u"2"_s);
    f.harvester.getSongName(u"kw"_s, 1);
    // A dead link is not listed and the next one is verified in its place; after two rows no probe.
    QCOMPARE(f.links.checked,
             QStringList({u"http://m.test/a.mp3"_s, u"http://m.test/dead.mp3"_s, u"http://m.test/b.mp3"_s}));
    // Every link that might be checked is announced first, and dropped once the count is reached.
    QCOMPARE(f.links.announced, QList<QStringList>({{u"http://m.test/a.mp3"_s, u"http://m.test/dead.mp3"_s,
                                                     u"http://m.test/b.mp3"_s, u"http://m.test/c.mp3"_s},
                                                    {}}));
    QCOMPARE(f.titles(),
             QStringList({u"1[未知,mp3,有效].Box Text"_s, u"2[未知,mp3,有效].http://m.test/b.mp3"_s,
                          u"3[未知,mp3,未验].http://m.test/c.mp3"_s}));
    QCOMPARE(f.songs.colour(), int(SongList::Green));
}

void TestHarvester::outerLayoutCell()
{
    Fixture f;
    // A layout cell that holds the whole results table is a cell too: it gives the page's last
    // link, and its text holds every other link, so those count as already recorded.
    f.server.page(u"/m"_s,
                  u"<html><body><table><tr><td><table><tr><td>http://m.test/a.mp3</td></tr>"
                  u"<tr><td>http://m.test/b.mp3</td></tr></table></td></tr></table></body></html>"_s);
    f.harvester.getSongName(u"kw"_s, 1);
    QCOMPARE(f.urls(), QStringList({u"http://m.test/b.mp3"_s}));
    QCOMPARE(f.titles(), QStringList({u"1[未知,mp3,未验].Box Text"_s}));
}

void TestHarvester::pagesReadWithTheirParseGiveTheWalksRows()
{
    // Sizes, the engine's links, an .rm title from the box, a dropped body, an outer layout cell.
    const QString page =
        u"<html><body><table><tr><td><a href=\"http://localhost/\">首页</a></td></tr></table><table>"
        u"<tr><td>3.5 m</td><td><a href=\"http://m.test/a/One.MP3\">First <b>Song</b></a></td></tr>"
        u"<tr><td><a href=\"http://m.test/x.mp3\">both</a> <a href=\"http://m.test/y.rm\">rm</a></td></tr>"
        u"<tr><td>http://m.test/song2.mp3</td><td>700K</td></tr><tr><td>http://m.test/song.mp3</td></tr>"
        u"<tr><td><table><tr><td>http://m.test\\back.wma</td></tr></table></td></tr></table></body></html>"_s;
    // Pages 2 and 3 come in while page 1 is read; the box's text changes before page 3.
    const auto search = [&page](Fixture& f, bool ahead, QList<bool>* read) {
        f.server.page(u"/m"_s, page);
        if (ahead)
            f.harvester.setLastPage(3);
        for (int n = 1; n <= 3; ++n) {
            if (n == 3)
                f.h.form->txtSN->setCurrentText(u"New Text"_s);
            f.harvester.getSongName(u"kw"_s, n);
            if (read)
                *read << f.h.form->wbSong.pageReading().has_value();
            QTest::qWait(200); // the pages ahead are in and parsed
        }
        f.harvester.setLastPage(0);
    };
    Fixture walked;
    search(walked, false, nullptr);
    Fixture withParse;
    QList<bool> read;
    search(withParse, true, &read);

    QCOMPARE(read, QList<bool>({false, true, true}));
    QCOMPARE(withParse.titles(), walked.titles());
    QCOMPARE(withParse.urls(), walked.urls());
    QCOMPARE(walked.titles().size(), 12);
    QCOMPARE(walked.titles().at(9), u"10[700k,rm,未验].New Text"_s);
}

void TestHarvester::rowsOfPagesReadAheadAreMeasuredBeforeTheirTurn()
{
    RecordingStyle style;
    Fixture f;
    QListWidget& list = *f.h.form->List1;
    list.setStyle(&style);
    // Every page lists the same two songs, unchecked.
    f.server.page(u"/m"_s, resultPage(row(u"<td>http://m.test/a.mp3</td><td>2 m</td>"_s) +
                                      row(u"<td>http://m.test/b.mp3</td><td>3 m</td>"_s)));
    f.harvester.setLastPage(4);
    f.harvester.getSongName(u"kw"_s, 1);
    list.sizeHintForIndex(list.model()->index(0, 0)); // the list measures a row of its own first
    const ServiceConfiguration& config = f.h.form->state.config;
    const auto readAlready = [&](int page) {
        const QString address =
            resultPageAddress(config.strsearchurl1, u"kw"_s, config.strsearchurl2, page, QString());
        return f.h.form->wbSong.pageReadingAhead(address).has_value();
    };
    QTRY_VERIFY(readAlready(2) && readAlready(3) && readAlready(4));
    f.harvester.getSongName(u"kw"_s, 2);
    // The rows of pages 3 and 4, numbered on from page 2's, are measured before page 3 is
    // navigated to.
    const QStringList later = {
        u"5[2M,mp3,未验].http://m.test/a.mp3"_s, u"6[3M,mp3,未验].http://m.test/b.mp3"_s,
        u"7[2M,mp3,未验].http://m.test/a.mp3"_s, u"8[3M,mp3,未验].http://m.test/b.mp3"_s};
    QTRY_VERIFY2(std::all_of(later.begin(), later.end(),
                             [&](const QString& text) { return style.texts().contains(text); }),
                 qPrintable(style.texts().join(u'\n')));
    f.harvester.getSongName(u"kw"_s, 3);
    f.harvester.getSongName(u"kw"_s, 4);
    f.harvester.setLastPage(0);
    QCOMPARE(f.titles().mid(4), later);
    for (const QString& text : later)
        QCOMPARE(style.texts().count(text), 1);
}

void TestHarvester::uncheckedPageGoesInAsOneChange()
{
    Fixture f;
    f.server.page(u"/m"_s,
                  resultPage(row(u"<td>http://m.test/a.mp3</td>"_s) + row(u"<td>http://m.test/b.swf</td>"_s) +
                             row(u"<td>http://m.test/c.mp3</td>"_s)));
    QSignalSpy inserted(f.h.form->List1->model(), &QAbstractItemModel::rowsInserted);
    f.harvester.getSongName(u"kw"_s, 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(f.urls(),
             QStringList({u"http://m.test/a.mp3"_s, u"http://m.test/b.swf"_s, u"http://m.test/c.mp3"_s}));
    QCOMPARE(f.titles().at(2), u"3[未知,mp3,未验].http://m.test/c.mp3"_s);
    QCOMPARE(f.h.form->state.songCount, 2);

    // A list two rows short of full takes two of the next page's rows, numbered on.
    while (f.songs.count() < MainState::SongSlots - 2)
        f.songs.AppendRow(u"x"_s, u"http://m.test/x.mp3"_s);
    f.harvester.getSongName(u"kw"_s, 2);
    QCOMPARE(f.songs.count(), MainState::SongSlots);
    QCOMPARE(f.h.form->state.songCount, 4);
    QCOMPARE(f.titles().last(), u"5[未知,swf,未验].http://m.test/b.swf"_s);
    QCOMPARE(f.songs.url(MainState::SongSlots - 1), u"http://m.test/b.swf"_s);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestHarvester test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_harvester.moc"
