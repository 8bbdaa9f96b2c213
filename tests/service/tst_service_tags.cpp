// Tag texts declared Latin-1 that hold GBK bytes: the decision alone, then real files scanned.
#include "service/library/engine.h"
#include "service/library/library.h"
#include "service/library/tagtext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <asffile.h>
#include <asftag.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>

using namespace Qt::StringLiterals;
using namespace tnk::service;

namespace {

// Reads a service result as UTF-8, so it can be compared with the expected QString literals.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// GBK bytes of the texts the files hold.
const QByteArray MoonTitle = "\xD4\xC2\xC1\xC1\xB4\xFA\xB1\xED\xCE\xD2\xB5\xC4\xD0\xC4"; // 月亮代表我的心
const QByteArray ZhouSinger = "\xD6\xDC\xD0\xA1\xE1\xB0";                                // 周小岚
const QByteArray QuietAlbum = "\xB5\xAD\xB5\xAD\xD3\xC4\xC7\xE9";                        // 淡淡幽情
const QByteArray KissTitle = "\xCE\xC7\xB1\xF0";                                         // 吻别
const QByteArray LinSinger = "\xC1\xD6\xCF\xC4";                                         // 林夏
// "Live 周小岚十五周年纪念金唱片珍藏版": 33 bytes, more than an ID3v1 field holds.
const QByteArray LongAlbum = "Live \xD6\xDC\xD0\xA1\xE1\xB0\xCA\xAE\xCE\xE5\xD6\xDC\xC4\xEA\xBC\xCD\xC4\xEE"
                             "\xBD\xF0\xB3\xAA\xC6\xAC\xD5\xE4\xB2\xD8\xB0\xE6";
const QByteArray SweetTitle = "\xCC\xF0\xC3\xDB\xC3\xDB"; // 甜蜜蜜

// Each byte becomes one Latin-1 character of the same value. A writer that stores Latin-1 then
// puts the raw GBK bytes on disk unchanged, which is the case the service has to recognise.
TagLib::String latin1(const QByteArray& bytes)
{
    return TagLib::String(bytes.toStdString(), TagLib::String::Latin1);
}

// Fields are filled in the order title, artist, album by the brace lists in initTestCase.
struct Texts
{
    TagLib::String title, artist, album;
};

// A writable copy of a demo song; the writers below strip its tags first.
bool copyDemo(const QString& demo, const QString& path)
{
    // TUNOKA_SOURCE_DIR must name the source tree, or the copy fails and initTestCase stops.
    const QString source = qEnvironmentVariable("TUNOKA_SOURCE_DIR") + u"/data/demo-library/"_s + demo;
    // The copy is made owner-writable, so the writers can save into it even when the demo file is
    // read-only.
    return QFile::copy(source, path) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

bool writeId3v1(const QString& path, const Texts& texts)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    // Stripping first keeps any tag from the demo file out of the scan; a failure here reaches the
    // caller's QVERIFY as false.
    if (!file.isValid() || !file.strip())
        return false;
    // Passing true creates the ID3v1 tag, since strip() has just removed it.
    TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
    tag->setTitle(texts.title);
    tag->setArtist(texts.artist);
    tag->setAlbum(texts.album);
    // Only the ID3v1 tag is saved, and StripOthers leaves no ID3v2 tag that the scan could read
    // instead.
    return file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                     TagLib::File::DoNotDuplicate);
}

// ID3v2.3 frames of the given encoding.
bool writeId3v2(const QString& path, const Texts& texts, TagLib::String::Type encoding)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.isValid() || !file.strip())
        return false;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    // The frames are built by hand so that each one carries the encoding passed in, which is what
    // the rows test.
    const std::pair<const char*, TagLib::String> frames[] = {
        {"TIT2", texts.title}, {"TPE1", texts.artist}, {"TALB", texts.album}};
    for (const auto& [id, text] : frames) {
        // addFrame hands the frame to the tag, so it is not deleted here.
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, encoding);
        frame->setText(text);
        tag->addFrame(frame);
    }
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                     TagLib::File::DoNotDuplicate);
}

bool writeAsf(const QString& path, const Texts& texts)
{
    TagLib::ASF::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    // The ASF file is not stripped first; setTitle, setArtist and setAlbum replace the three
    // fields that the test reads.
    TagLib::ASF::Tag* tag = file.tag();
    tag->setTitle(texts.title);
    tag->setArtist(texts.artist);
    tag->setAlbum(texts.album);
    return file.save();
}

} // namespace

// The decision rows test the two text functions on raw bytes with no file. The scan rows read the
// library that initTestCase builds once from five retagged copies.
class TestServiceTags : public QObject
{
    Q_OBJECT
private slots:
    void latin1Decision_data();
    void latin1Decision();

    void initTestCase();
    void scannedTags_data();
    void scannedTags();

private:
    // Holds the retagged files for the whole run; m_library's paths are relative to it.
    QTemporaryDir m_dir;
    // Filled once by initTestCase and only read by every scannedTags row.
    Library m_library;
};

// Rows marked true are GBK text, alone or mixed with ASCII. Rows marked false must stay Latin-1,
// and their text is each byte read as one Latin-1 character, for example a lone 0xE9 giving é.
void TestServiceTags::latin1Decision_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("gb18030");

    QTest::newRow("GBK title") << MoonTitle << u"月亮代表我的心"_s << true;
    QTest::newRow("GBK singer") << ZhouSinger << u"周小岚"_s << true;
    // GBK trail bytes may fall in the ASCII range, so a second byte below 0x80 must not break the
    // GBK run.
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
    // A byte pair that is valid GB2312 is not enough on its own: with ASCII letters around it, the
    // text is expected to stay Latin-1.
    QTest::newRow("two accents forming a GB2312 pair") << QByteArray("Can\xE7\xE3o") << u"Canção"_s << false;
    QTest::newRow("single high byte") << QByteArray("\xE9") << u"é"_s << false;
    // Three bytes leave the last lead byte without its trail, so the whole text is read as
    // Latin-1, not partly decoded.
    QTest::newRow("GBK cut short") << QByteArray("\xD4\xC2\xC1") << u"ÔÂÁ"_s << false;
    QTest::newRow("bytes invalid in GB18030") << QByteArray("\x80\xFF") << u"\u0080ÿ"_s << false;
    // These bytes decode in GB18030 but land in the user-defined area, and such text is expected
    // to stay Latin-1.
    QTest::newRow("user-defined area (private use)") << QByteArray("\xAA\xA1\xAA\xA2") << u"ª¡ª¢"_s << false;
    QTest::newRow("Cyrillic rows") << QByteArray("\xA7\xA1\xA7\xA2") << u"§¡§¢"_s << false;
}

void TestServiceTags::latin1Decision()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, gb18030);
    // Both functions take the raw bytes; latin1TagText returns UTF-8, which q() reads.
    QCOMPARE(isGb18030TagText(bytes.toStdString()), gb18030);
    QCOMPARE(q(latin1TagText(bytes.toStdString())), text);
}

// Any failed QVERIFY here makes QtTest skip every test in the class, so a broken file setup shows
// up once.
void TestServiceTags::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QDir root(m_dir.path());
    const QString blueWindow = u"Mira Hale/Blue Window.mp3"_s;

    QVERIFY(copyDemo(blueWindow, root.filePath(u"id3v1.mp3"_s)));
    // LongAlbum is 33 bytes and an ID3v1 field holds 30. "Live " is 5 bytes and the next 12
    // two-byte characters take 24, reaching 29. The 30th byte is then a lead byte without its
    // trail, and the expected album ends before it.
    QVERIFY(writeId3v1(root.filePath(u"id3v1.mp3"_s),
                       {latin1(MoonTitle), latin1(ZhouSinger), latin1(LongAlbum)}));

    QVERIFY(copyDemo(blueWindow, root.filePath(u"id3v2.mp3"_s)));
    QVERIFY(writeId3v2(root.filePath(u"id3v2.mp3"_s),
                       {latin1(KissTitle), latin1(LinSinger), latin1(QuietAlbum)}, TagLib::String::Latin1));

    QVERIFY(copyDemo(blueWindow, root.filePath(u"latin1.mp3"_s)));
    // Genuine Latin-1 in the same kind of frame, so the scan must not turn accented text into GBK.
    QVERIFY(writeId3v2(root.filePath(u"latin1.mp3"_s),
                       {latin1("Caf\xE9 Noir"), latin1("Mot\xF6rhead"), latin1("\xC5lborg")},
                       TagLib::String::Latin1));

    // Text declared as Unicode is taken as written, however odd.
    QVERIFY(copyDemo(blueWindow, root.filePath(u"utf16.mp3"_s)));
    // The frames are UTF-16, but each character holds one GBK byte value, so the expected result
    // is those bytes shown as Latin-1 characters.
    QVERIFY(writeId3v2(root.filePath(u"utf16.mp3"_s),
                       {latin1(MoonTitle), latin1(ZhouSinger), latin1(QuietAlbum)}, TagLib::String::UTF16));

    const QString asf = u"Juniper Lane/Juniper Lane - Slow Train Home.asf"_s;
    QVERIFY(copyDemo(asf, root.filePath(u"ansi.asf"_s)));
    // ASF strings are UTF-16; written as ANSI they hold one unit per byte, as a Latin-1 string does.
    QVERIFY(
        writeAsf(root.filePath(u"ansi.asf"_s), {latin1(SweetTitle), latin1(ZhouSinger), latin1(QuietAlbum)}));

    std::string warning;
    // The scan reports problems through the warning out-parameter; an empty warning means every
    // file was read.
    m_library = Library::scan(m_dir.path().toStdString(), &warning);
    QCOMPARE(q(warning), QString());
}

void TestServiceTags::scannedTags_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("album");

    // ID3v1 cuts the album at 30 bytes, inside a character.
    QTest::newRow("ID3v1 in GBK") << u"id3v1.mp3"_s << u"月亮代表我的心"_s << u"周小岚"_s
                                  << u"Live 周小岚十五周年纪念金唱片"_s;
    QTest::newRow("ID3v2.3 Latin-1 frames in GBK")
        << u"id3v2.mp3"_s << u"吻别"_s << u"林夏"_s << u"淡淡幽情"_s;
    QTest::newRow("ID3v2.3 real Latin-1")
        << u"latin1.mp3"_s << u"Café Noir"_s << u"Motörhead"_s << u"Ålborg"_s;
    // Each character is the Latin-1 form of one GBK byte, because declared Unicode is not decoded
    // again.
    QTest::newRow("ID3v2.3 UTF-16 frames")
        << u"utf16.mp3"_s << u"ÔÂÁÁ´ú±íÎÒµÄÐÄ"_s << u"ÖÜÐ¡á°"_s << u"µ­µ­ÓÄÇé"_s;
    QTest::newRow("ASF strings as ANSI") << u"ansi.asf"_s << u"甜蜜蜜"_s << u"周小岚"_s << u"淡淡幽情"_s;
}

// Checks the stored fields, then that a search by title and by artist each returns this same Song
// pointer. That proves search matches the decoded text.
void TestServiceTags::scannedTags()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QString, album);

    // Every row path is all lower case, so it is passed to findByLowerPath as it stands.
    const Song* song = m_library.findByLowerPath(path.toStdString());
    QVERIFY(song);
    QCOMPARE(q(song->title), title);
    QCOMPARE(q(song->artist), artist);
    QCOMPARE(q(song->album), album);

    for (const QString& keyword : {title, artist}) {
        const std::vector<const Song*> found = findSongs(m_library, keyword.toStdString(), FormatFilter::All);
        // Compares pointers, so the match must be the very song found by path; the failure message
        // names the keyword.
        QVERIFY2(std::find(found.begin(), found.end(), song) != found.end(), qPrintable(keyword));
    }
}

// Runs with a QCoreApplication, because tag reading needs no GUI.
QTEST_GUILESS_MAIN(TestServiceTags)
#include "tst_service_tags.moc"
