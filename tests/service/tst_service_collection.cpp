// The song collection: reading the client's unencoded collect and rename notices, and
// listFavSong.asp's pages and links, over HTTP against the real service. How the songs are stored
// is the storage contract's part (tst_service_storage).
#include "service/pages/collection.h"
#include "support/httpget.h"
#include "support/testservice.h"

#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk::service;
using tnk::test::HttpAnswer;
using tnk::test::httpGet;
using tnk::test::rawHttpGet;
using tnk::test::TestService;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string s(const QString& text)
{
    return text.toStdString();
}

// A target as a browser sends the client's address: non-ASCII and blanks percent-encoded, every
// other character ("&", "?", "=") as it is.
QByteArray target(const QString& pathAndQuery)
{
    return QUrl(u"http://h"_s + pathAndQuery, QUrl::TolerantMode)
        .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
}

QString htmlUnescape(QString text)
{
    text.replace(u"&quot;"_s, u"\""_s).replace(u"&#39;"_s, u"'"_s).replace(u"&lt;"_s, u"<"_s);
    return text.replace(u"&gt;"_s, u">"_s).replace(u"&amp;"_s, u"&"_s);
}

// The song links of a collection page, as the lyric pane's navigation hook receives them.
QStringList songLinks(const QString& page, const QString& pageUrl)
{
    QStringList links;
    static const QRegularExpression href(u"<a class=\"song\" href=\"([^\"]*)\""_s);
    for (auto it = href.globalMatch(page); it.hasNext();)
        links << QUrl(pageUrl).resolved(QUrl(htmlUnescape(it.next().captured(1)))).toString();
    return links;
}

// What the lyric pane makes of a collected-song link: the name up to the first "&" with "%20"
// as blanks, the song address after "&ZQV_URL=", and the address checked (before "&curPg").
struct PaneReading
{
    QString name, url, checked, zm;
};

PaneReading readAsThePaneDoes(const QString& address)
{
    PaneReading r;
    const QString params = address.section(u"?ZQV_SN="_s, 1, 1).trimmed();
    r.name = params.section(u'&', 0, 0).replace(u"%20"_s, u" "_s);
    if (params.contains(u"&ZQV_URL="_s))
        r.url = params.section(u"&ZQV_URL="_s, 1, 1);
    r.checked = r.url.section(u"&curPg"_s, 0, 0);
    if (params.contains(u"&ZQV_ZM="_s))
        r.zm = params.section(u"&ZQV_ZM="_s, 1, 1).section(u'&', 0, 0);
    return r;
}

} // namespace

class TestServiceCollection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void songNotices_data();
    void songNotices();
    void favouriteQueries_data();
    void favouriteQueries();
    void linksSurviveThePaneReading();

    void collectRenameAndList();
    void listIsPagedNewestFirst();
    void playerDropsTheListsPagingPart();

private:
    HttpAnswer get(const QString& pathAndQuery) { return rawHttpGet(m_service.port(), target(pathAndQuery)); }
    QString page(const QString& pathAndQuery)
    {
        const HttpAnswer answer = get(pathAndQuery);
        return answer.status == 200 ? QString::fromUtf8(answer.body) : QString();
    }
    TestService m_service;
};

void TestServiceCollection::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestServiceCollection::songNotices_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("withKeyword");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keyword");

    QTest::newRow("collect") << u"act=7&cid=-5&url=http://h/a.mp3&songname=%E6%9E%97%E5%A4%8F&txtSn=k%20w"_s
                             << true << u"act=7&cid=-5"_s << u"http://h/a.mp3"_s << u"林夏"_s << u"k w"_s;
    QTest::newRow("address with its own query and keys")
        << u"act=7&cid=1&url=http://h/get.php?id=3&act=9&url=x&songname=n&txtSn=k"_s << true
        << u"act=7&cid=1"_s << u"http://h/get.php?id=3&act=9&url=x"_s << u"n"_s << u"k"_s;
    QTest::newRow("name split by its own ampersand")
        << u"act=7&cid=1&url=http://h/a.mp3&songname=Tom & Jerry&txtSn=Tom"_s << true << u"act=7&cid=1"_s
        << u"http://h/a.mp3"_s << u"Tom & Jerry"_s << u"Tom"_s;
    QTest::newRow("blanks around the name")
        << u"act=7&url=u&songname=%20%20x%20&txtSn="_s << true << u"act=7"_s << u"u"_s << u"x"_s << QString();
    QTest::newRow("rename keeps a txtSn-looking tail in the name")
        << u"act=6&cid=2&url=http://h/a.mp3?k=v&songname=A&txtSn=B"_s << false << u"act=6&cid=2"_s
        << u"http://h/a.mp3?k=v"_s << u"A&txtSn=B"_s << QString();
    QTest::newRow("no name") << u"act=6&cid=2&url=http://h/a.mp3"_s << false << u"act=6&cid=2"_s
                             << u"http://h/a.mp3"_s << QString() << QString();
}

void TestServiceCollection::songNotices()
{
    QFETCH(QString, query);
    QFETCH(bool, withKeyword);
    const SongNotice notice = parseSongNotice(s(query), withKeyword);
    QVERIFY(notice.hasUrl);
    QTEST(q(notice.head), "head");
    QTEST(q(notice.url), "url");
    QTEST(q(notice.name), "name");
    QTEST(q(notice.keyword), "keyword");
}

void TestServiceCollection::favouriteQueries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("page");
    QTest::newRow("plain") << u"Qkey=%E6%9E%97%E5%A4%8F"_s << u"林夏"_s << 1;
    QTest::newRow("split by an unencoded ampersand") << u"Qkey=Tom & Jerry"_s << u"Tom & Jerry"_s << 1;
    QTest::newRow("split name that looks like a key") << u"Qkey=A&B=C"_s << u"A&B=C"_s << 1;
    QTest::newRow("own page link") << u"Qkey=Tom%20%26%20Jerry&curPg=3"_s << u"Tom & Jerry"_s << 3;
    QTest::newRow("page that is no number") << u"Qkey=x&curPg=abc"_s << u"x"_s << 1;
    QTest::newRow("page zero") << u"Qkey=x&curPg=0"_s << u"x"_s << 1;
    QTest::newRow("key in another case, blanks") << u"qkey=%20x%20"_s << u"x"_s << 1;
    QTest::newRow("no key") << u"curPg=2"_s << QString() << 1;
}

void TestServiceCollection::favouriteQueries()
{
    QFETCH(QString, query);
    const FavouriteQuery parsed = parseFavouriteQuery(s(query));
    QTEST(q(parsed.key), "key");
    QTEST(parsed.page, "page");
}

void TestServiceCollection::linksSurviveThePaneReading()
{
    struct Case
    {
        QString name, url;
        bool paging;
    };
    const QList<Case> cases = {
        {u"林夏 - 雨后的街"_s, u"http://127.0.0.1:9/media/%e6%9e%97/a.mp3"_s, false},
        {u"Tom & Jerry #1 100%"_s, u"http://h/get.php?id=1&k=v"_s, true},
        {u"a  b"_s, u"http://h/a b.mp3#frag"_s, true},
    };
    const QString base = u"http://127.0.0.1:9/tnka/listFavSong.asp?Qkey=x"_s;
    for (const Case& c : cases) {
        const QString link = q(favouriteLink(s(c.name), s(c.url), 2, c.paging));
        QVERIFY2(link.startsWith(u"adv.asp?ZQV_SN="_s), qPrintable(link));
        const PaneReading r = readAsThePaneDoes(QUrl(base).resolved(QUrl(link)).toString());
        QString expectedName = c.name;
        expectedName.replace(u'&', u'＆').replace(u'#', u'＃').replace(u'%', u'％');
        QCOMPARE(r.name, expectedName);
        QCOMPARE(QUrl::fromPercentEncoding(r.checked.toUtf8()), QUrl::fromPercentEncoding(c.url.toUtf8()));
        QCOMPARE(r.url != r.checked, c.paging);
        QCOMPARE(r.zm, c.paging ? u"2"_s : QString());
    }
}

void TestServiceCollection::collectRenameAndList()
{
    const QString cid = u"-77"_s;
    const QString base = u"/tnka/"_s;
    const QString urlA = u"http://127.0.0.1:9/media/a.mp3?id=1&k=v"_s;
    const QString urlB = u"http://127.0.0.1:9/media/b.mp3"_s;
    // Sent as the client writes them: nothing encoded, the name's "&" splits the query.
    QCOMPARE(get(base + u"checkReg.asp?act=7&cid="_s + cid + u"&url="_s + urlA +
                 u"&songname=Tom & Jerry&txtSn=tom"_s)
                 .status,
             200);
    QCOMPARE(get(base + u"checkReg.asp?act=7&cid="_s + cid + u"&url="_s + urlB +
                 u"&songname=林夏 雨后&txtSn=林夏"_s)
                 .status,
             200);
    QCOMPARE(get(base + u"checkReg.asp?act=7&cid=-78&url="_s + urlB + u"&songname=旧名&txtSn="_s).status,
             200);

    const auto rows = m_service.query(u"SELECT cid, url, name, keyword, time FROM favourites ORDER BY id"_s);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].mid(0, 4), QVariantList({cid, urlA, u"Tom & Jerry"_s, u"tom"_s}));
    QCOMPARE(rows[1].mid(0, 4), QVariantList({cid, urlB, u"林夏 雨后"_s, u"林夏"_s}));
    QVERIFY(QDateTime::fromString(rows[0][4].toString(), Qt::ISODateWithMs).isValid());

    // A name with "&" is found by its whole name, and its link reads back whole in the pane.
    const QString listUrl = base + u"listFavSong.asp?Qkey=Tom & Jerry"_s;
    QString list = page(listUrl);
    QStringList links = songLinks(list, u"http://127.0.0.1:9"_s + listUrl);
    QCOMPARE(links.size(), 1);
    PaneReading r = readAsThePaneDoes(links[0]);
    QCOMPARE(r.name, u"Tom ＆ Jerry"_s);
    QCOMPARE(r.url, urlA);
    QVERIFY(list.contains(u">Tom &amp; Jerry</a>"_s));

    // Case folded match on a part of the name; the other songs do not show.
    QCOMPARE(songLinks(page(base + u"listFavSong.asp?Qkey=JERRY"_s), u"http://h/tnka/"_s).size(), 1);

    // A rename notice renames every collected song with that address and is kept as received.
    QCOMPARE(
        get(base + u"checkReg.asp?act=6&cid="_s + cid + u"&url="_s + urlB + u"&songname=林夏 - 雨后的街"_s)
            .status,
        200);
    QCOMPARE(m_service.query(u"SELECT name FROM favourites WHERE url = ? ORDER BY id"_s, {urlB}),
             QList<QVariantList>({{u"林夏 - 雨后的街"_s}, {u"林夏 - 雨后的街"_s}}));
    QCOMPARE(m_service.query(u"SELECT cid, url, name FROM renames"_s),
             QList<QVariantList>({{cid, urlB, u"林夏 - 雨后的街"_s}}));
    list = page(base + u"listFavSong.asp?Qkey=雨后的街"_s);
    links = songLinks(list, u"http://h/tnka/"_s);
    QCOMPARE(links.size(), 2);
    QCOMPARE(readAsThePaneDoes(links[0]).name, u"林夏 - 雨后的街"_s);
    QVERIFY(page(base + u"listFavSong.asp?Qkey=旧名"_s).contains(u"没有找到名字含有“旧名”的收藏歌曲。"_s));

    // Notices without an address store nothing; a rename without a name changes nothing.
    QCOMPARE(get(base + u"checkReg.asp?act=7&cid="_s + cid).status, 200);
    QCOMPARE(get(base + u"checkReg.asp?act=6&cid="_s + cid + u"&url="_s + urlB + u"&songname="_s).status,
             200);
    // An address the collection could only keep cut is refused with the failure page.
    const HttpAnswer refused = get(base + u"checkReg.asp?act=7&cid="_s + cid + u"&url=http://h/"_s +
                                   QString(2100, u'a') + u"&songname=long&txtSn="_s);
    QCOMPARE(refused.status, 200);
    QVERIFY(refused.body.contains(">error<"));
    QCOMPARE(m_service.query(u"SELECT COUNT(*) FROM favourites"_s).value(0).value(0), QVariant(3LL));
    QCOMPARE(m_service.query(u"SELECT COUNT(*) FROM renames"_s).value(0).value(0), QVariant(1LL));

    // Hostile names are text on the page, never markup.
    QCOMPARE(get(base + u"checkReg.asp?act=7&cid=1&url=http://h/x.mp3&songname=<b>x</b>\"&txtSn="_s).status,
             200);
    const QString hostile = page(base + u"listFavSong.asp?Qkey=<b>"_s);
    QVERIFY(hostile.contains(u">&lt;b&gt;x&lt;/b&gt;&quot;</a>"_s));
    QVERIFY(!hostile.contains(u"<b>x"_s));

    // The same song sent again by the same client under the same name (a refreshed notice)
    // moves to the top instead of standing twice.
    QCOMPARE(get(base + u"checkReg.asp?act=7&cid="_s + cid + u"&url="_s + urlA +
                 u"&songname=Tom & Jerry&txtSn=tom"_s)
                 .status,
             200);
    QCOMPARE(m_service.query(u"SELECT COUNT(*) FROM favourites"_s).value(0).value(0), QVariant(4LL));
    QCOMPARE(m_service.query(u"SELECT url FROM favourites ORDER BY id DESC LIMIT 1"_s).value(0).value(0),
             QVariant(urlA));
}

void TestServiceCollection::listIsPagedNewestFirst()
{
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const int songs = FavouritePageSize + 5;
    for (int i = 1; i <= songs; ++i) {
        const QString query =
            u"/tnka/checkReg.asp?act=7&cid=1&url=http://h/s%1.mp3&songname=Song %1&txtSn="_s.arg(i);
        QCOMPARE(rawHttpGet(service.port(), target(query)).status, 200);
    }
    QCOMPARE(rawHttpGet(service.port(),
                        target(u"/tnka/checkReg.asp?act=7&cid=1&url=http://h/o.mp3&songname=Other&txtSn="_s))
                 .status,
             200);

    auto linksOf = [&](const QString& query) {
        const HttpAnswer answer = rawHttpGet(service.port(), target(u"/tnka/listFavSong.asp?"_s + query));
        return songLinks(QString::fromUtf8(answer.body), service.serviceBase());
    };
    const QStringList first = linksOf(u"Qkey=song"_s);
    QCOMPARE(first.size(), FavouritePageSize);
    PaneReading r = readAsThePaneDoes(first.first());
    QCOMPARE(r.name, u"Song %1"_s.arg(songs));
    QCOMPARE(r.checked, u"http://h/s%1.mp3"_s.arg(songs));
    QCOMPARE(r.url, r.checked + u"&curPg=1&ZQV_ZM=1"_s);
    QCOMPARE(r.zm, u"1"_s);

    const QStringList second = linksOf(u"Qkey=song&curPg=2"_s);
    QCOMPARE(second.size(), songs - FavouritePageSize);
    QCOMPARE(readAsThePaneDoes(second.last()).name, u"Song 1"_s);
    QCOMPARE(readAsThePaneDoes(second.last()).url, u"http://h/s1.mp3&curPg=2&ZQV_ZM=2"_s);
    // A page past the end shows the last one.
    QCOMPARE(linksOf(u"Qkey=song&curPg=99"_s), second);

    // The page links carry the key encoded, so a name's "&" survives them.
    const QString body =
        QString::fromUtf8(rawHttpGet(service.port(), target(u"/tnka/listFavSong.asp?Qkey=song"_s)).body);
    QVERIFY(body.contains(u"href=\"listFavSong.asp?Qkey=song&amp;curPg=2\">下一页</a>"_s));
    QVERIFY(body.contains(u"第 1 / 2 页"_s));

    // An empty key lists every song; one page means no paging part in the links.
    QCOMPARE(linksOf(u"Qkey="_s).size(), FavouritePageSize);
    const QStringList other = linksOf(u"Qkey=other"_s);
    QCOMPARE(other.size(), 1);
    QCOMPARE(readAsThePaneDoes(other.first()).url, u"http://h/o.mp3"_s);
}

void TestServiceCollection::playerDropsTheListsPagingPart()
{
    // The pane plays a paged list's song with the whole address, the list's page included.
    const QString page = this->page(u"/tnka/play.asp?softVersion=1.067β&act=play&cid=3&wbPlayWidth=284"
                                    "&url=http://h/a.mp3?id=1&curPg=2&ZQV_ZM=2&Sn=歌"_s);
    QVERIFY(page.contains(u"src=\"http://h/a.mp3?id=1\""_s));
    QCOMPARE(m_service.query(u"SELECT url FROM plays WHERE cid = '3'"_s),
             QList<QVariantList>({{u"http://h/a.mp3?id=1"_s}}));
}

QTEST_GUILESS_MAIN(TestServiceCollection)
#include "tst_service_collection.moc"
