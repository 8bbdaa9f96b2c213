// tnkatopLocalPhoto.asp: reading the album form's file list (URL-encoded, GBK or UTF-8, "|" after
// each path, blanks as "%20"), the page that shows it back escaped, and both methods over HTTP
// against the real service.
#include "service/pages/album.h"
#include "support/httpget.h"
#include "support/testservice.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk::service;
using tnk::test::httpGet;
using tnk::test::TestService;

namespace {

// Reads the bytes as UTF-8, which is how the album functions are expected to hand back names.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// GB18030 is a superset of GBK, so for these characters it gives the bytes a GBK page would post.
QByteArray gbk(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// A status of 0 with an empty body means no reply arrived within the wait.
struct PostAnswer
{
    int status = 0;
    QByteArray body;
};

// Blocks on a local network manager until the reply finishes or 10 s pass, then returns the HTTP
// status and the whole body.
PostAnswer post(const QUrl& url, const QByteArray& body, const QByteArray& type)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    QNetworkReply* reply = network.post(request, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Checking isFinished first avoids waiting for a finished signal that has already been
    // emitted.
    if (!reply->isFinished() && !finished.wait(10000))
        return {};
    PostAnswer answer;
    // toInt gives 0 when the reply carries no HTTP status, such as on a refused connection.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

} // namespace

class TestServiceAlbum : public QObject
{
    Q_OBJECT
private slots:
    void readsTheFileList_data();
    void readsTheFileList();
    void showsNamesEscapedAndBounded();
    void getAndPostOverHttp();
};

void TestServiceAlbum::readsTheFileList_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");

    // "%2520" decodes once to "%20" in the field, which albumNames then turns into a blank; "%7C"
    // is the "|" after each path, and Submit is not read.
    QTest::newRow("two paths, blanks as %20")
        << QByteArray("Fn=%2Ftmp%2Fa%2520b%2Fx.jpg%7C%2Ftmp%2Fa%2520b%2Fy.jpg%7C&Submit=%CC%E1%BD%BB")
        << QStringList{u"/tmp/a b/x.jpg"_s, u"/tmp/a b/y.jpg"_s};
    // In form encoding "+" is a blank; only the first Fn is taken, so the second path is not
    // listed.
    QTest::newRow("plus is a blank, the first Fn counts")
        << QByteArray("Submit=x&Fn=%2Fp+q%2Fz.gif%7C&Fn=%2Fother.jpg%7C") << QStringList{u"/p q/z.gif"_s};
    // Percent-encoded GB18030 bytes must still come back as the UTF-8 name.
    QTest::newRow("GBK bytes from the album file")
        << (QByteArray("Fn=") + gbk(u"/照片/春天.jpg|"_s).toPercentEncoding())
        << QStringList{u"/照片/春天.jpg"_s};
    QTest::newRow("UTF-8 bytes") << (QByteArray("Fn=") + u"/照片/秋.bmp|"_s.toUtf8().toPercentEncoding())
                                 << QStringList{u"/照片/秋.bmp"_s};
    // Runs of "|" give empty pieces, which are skipped, and a last path with no "|" after it still
    // counts.
    QTest::newRow("empty pieces dropped, a last path without |")
        << QByteArray("Fn=%7C%7C%2Fa.jpg%7C%7C%2Fb.jpg") << QStringList{u"/a.jpg"_s, u"/b.jpg"_s};
    QTest::newRow("no Fn") << QByteArray("Submit=x") << QStringList{};
    // "%2G" is not a hex escape, so its three characters are kept literally.
    QTest::newRow("a broken escape stays as it is")
        << QByteArray("Fn=%2G.jpg%7C") << QStringList{u"%2G.jpg"_s};
}

void TestServiceAlbum::readsTheFileList()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    std::string fn;
    const bool found = formField(body.toStdString(), "Fn", fn);
    // Each row that has an Fn field here yields at least one name, so found matches a non-empty
    // list.
    QCOMPARE(found, !names.isEmpty());
    size_t total = 0;
    const std::vector<std::string> read = albumNames(fn, &total);
    QStringList got;
    for (const std::string& name : read)
        got << q(name);
    QCOMPARE(got, names);
    // No row exceeds the name limit, so the total seen equals the number returned.
    QCOMPARE(total, size_t(names.size()));
}

void TestServiceAlbum::showsNamesEscapedAndBounded()
{
    // A name cannot add markup to the page.
    const QString page = q(albumListPage({"/t/</textarea><b>x\".jpg"}, 1));
    // <, > and the double quote become entities, so the name cannot close the list or open a tag.
    QVERIFY(page.contains(u"<li>/t/&lt;/textarea&gt;&lt;b&gt;x&quot;.jpg</li>"_s));
    QVERIFY(!page.contains(u"<b>"_s));

    // More names than the picker can choose: the first 501 are listed, the rest counted.
    std::string fn;
    // Builds 600 names, /p/0.jpg to /p/599.jpg, each followed by "|".
    for (int i = 0; i < 600; ++i)
        fn += "/p/" + std::to_string(i) + ".jpg|";
    size_t total = 0;
    const std::vector<std::string> names = albumNames(fn, &total);
    QCOMPARE(total, size_t(600));
    // Index 500 is the 501st name, so the limit is 501 and 600 - 501 = 99 are only counted.
    QCOMPARE(names.size(), AlbumMaxNames);
    QCOMPARE(q(names.back()), u"/p/500.jpg"_s);
    const QString listed = q(albumListPage(names, total));
    QCOMPARE(listed.count(u"<li>"_s), 501);
    QVERIFY(listed.contains(u"收到 600 张图片"_s));
    QVERIFY(listed.contains(u"另有 99 张没有列出。"_s));

    // An overlong name is cut without splitting a character.
    const std::string longName = "/" + std::string(AlbumMaxNameBytes - 2, 'a') + "照片.jpg";
    // "/" plus AlbumMaxNameBytes - 2 letters puts the byte limit inside the three-byte UTF-8
    // character that follows.
    const std::vector<std::string> cut = albumNames(longName + "|");
    QCOMPARE(cut.size(), size_t(1));
    // The cut may run up to one whole three-byte character past the limit.
    QVERIFY(cut[0].size() <= AlbumMaxNameBytes + 3);
    // A split UTF-8 character would decode to U+FFFD.
    QVERIFY(!q(cut[0]).contains(QChar::ReplacementCharacter));
}

void TestServiceAlbum::getAndPostOverHttp()
{
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));

    // The frame, in the spelling the client's lyric page uses.
    const auto frame = httpGet(QUrl(service.serviceBase() + u"tnkatopLocalPhoto.asp"_s));
    QCOMPARE(frame.status, 200);
    QVERIFY(frame.header("Content-Type").startsWith("text/html"));
    QVERIFY(QString::fromUtf8(frame.body).contains(u"Tunoka 相册"_s));

    // The album form as a browser posts it from the GBK page: names shown back, escaped.
    const QUrl target(service.serviceBase() + u"tnkatopLocalPhoto.asp"_s);
    // The "%20" here is literal text, so it is posted as "%2520" and shown back as a blank, as the
    // browser form sends it.
    const QString list = u"/home/u/a%20b/春天.jpg|/home/u/a%20b/</textarea><b>.jpg|"_s;
    const QByteArray body =
        "Fn=" + gbk(list).toPercentEncoding() + "&Submit=" + gbk(u"提交"_s).toPercentEncoding();
    const PostAnswer answer = post(target, body, "application/x-www-form-urlencoded");
    QCOMPARE(answer.status, 200);
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY2(page.contains(u"<li>/home/u/a b/春天.jpg</li>"_s), qPrintable(page));
    QVERIFY(page.contains(u"<li>/home/u/a b/&lt;/textarea&gt;&lt;b&gt;.jpg</li>"_s));
    QVERIFY(page.contains(u"收到 2 张图片"_s));

    // An empty list, and a body that is no form.
    QVERIFY(QString::fromUtf8(post(target, "Fn=&Submit=x", "application/x-www-form-urlencoded").body)
                .contains(u"没有收到图片。"_s));
    // With a text/plain type the body is not read as a form, so no file list is received.
    QVERIFY(
        QString::fromUtf8(post(target, "Fn=%2Fa.jpg%7C", "text/plain").body).contains(u"没有收到图片。"_s));

    // Posts go nowhere else, and a body over the service's limit is refused.
    QCOMPARE(
        post(QUrl(service.serviceBase() + u"adv.asp"_s), "Fn=x", "application/x-www-form-urlencoded").status,
        404);
    // A body of about 1.1 MiB exceeds the service's limit and is answered with 413.
    const QByteArray huge = "Fn=" + QByteArray(1100 * 1024, 'a');
    QCOMPARE(post(target, huge, "application/x-www-form-urlencoded").status, 413);
    // Refusing the oversized body must not stop the service.
    QVERIFY(service.isRunning());
}

QTEST_GUILESS_MAIN(TestServiceAlbum)
#include "tst_service_album.moc"
