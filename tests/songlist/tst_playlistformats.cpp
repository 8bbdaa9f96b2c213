// M3U and PLS playlists: what is written, what is read, and where reading stops.
#include "platform/gbktext.h"
#include "songlist/playlistformats.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;

using Rows = QList<PlaylistRow>;
// Registers the row list and the format enum as metatypes so the data-driven test can carry them
// in its QTest columns.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(PlaylistFormat)

namespace QTest {
// Lets a failing QCOMPARE on rows print each row as its title and address joined by a bar, instead
// of an unreadable value.
template <> char* toString(const PlaylistRow& row)
{
    return toString(row.title + u" | "_s + row.url);
}
} // namespace QTest

class TestPlaylistFormats : public QObject
{
    Q_OBJECT
private slots:
    void formatOfName();
    void writeM3u8Bytes();
    void reading_data();
    void reading();
};

// The format follows the last extension alone, in any letter case. Anything else falls back to
// SongList: a ".tnk" name, a name without an extension, and "x.m3u8.txt", whose last extension is
// ".txt".
void TestPlaylistFormats::formatOfName()
{
    QCOMPARE(playlistFormatOf(u"/a/歌.m3u8"_s), PlaylistFormat::M3u8);
    QCOMPARE(playlistFormatOf(u"x.M3U"_s), PlaylistFormat::M3u);
    QCOMPARE(playlistFormatOf(u"x.Pls"_s), PlaylistFormat::Pls);
    QCOMPARE(playlistFormatOf(u"2005-3-12-45678.91-歌手甲.搜索.tnk"_s), PlaylistFormat::SongList);
    QCOMPARE(playlistFormatOf(u"no extension"_s), PlaylistFormat::SongList);
    QCOMPARE(playlistFormatOf(u"x.m3u8.txt"_s), PlaylistFormat::SongList);
}

// Writing gives UTF-8 bytes: an "#EXTM3U" header, then for each row an "#EXTINF:-1," line with the
// title and a line with the address.
void TestPlaylistFormats::writeM3u8Bytes()
{
    const Rows rows = {{u"1[3.5M,mp3,未验].歌手甲 新歌"_s, u"http://h/歌.mp3?a=1&b=2"_s},
                       {u"a, b, c"_s, u"http://h/b.mp3"_s},
                       // Line breaks a ".tnk" file can leave in a row must not break the playlist's lines.
                       {u"two\nlines\r"_s, u"http://h/1.mp3\nb"_s}};
    // Commas in a title are written as they are. Line breaks in the title become blanks
    // ("two\nlines\r" gives "two lines "). In the address they are percent-encoded ("\n" gives
    // "%0A").
    QCOMPARE(writeM3u8(rows), QString(u"#EXTM3U\n"
                                      "#EXTINF:-1,1[3.5M,mp3,未验].歌手甲 新歌\nhttp://h/歌.mp3?a=1&b=2\n"
                                      "#EXTINF:-1,a, b, c\nhttp://h/b.mp3\n"
                                      "#EXTINF:-1,two lines \nhttp://h/1.mp3%0Ab\n"_s)
                                  .toUtf8());
    // Reading the written bytes back returns the first two rows unchanged, and the third with its
    // trailing blank trimmed from the title.
    QCOMPARE(readPlaylist(writeM3u8(rows), PlaylistFormat::M3u8).rows,
             (Rows{rows.at(0), rows.at(1), {u"two lines"_s, u"http://h/1.mp3%0Ab"_s}}));
    QCOMPARE(writeM3u8({}), QByteArray("#EXTM3U\n"));
}

void TestPlaylistFormats::reading_data()
{
    // badLine counts lines from 1 and is 0 when every line was read; badText is the rejected line
    // as it stood, leading blanks included.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PlaylistFormat>("format");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("badLine");
    QTest::addColumn<QString>("badText");

    const Rows two = {{u"歌手甲 - 新歌"_s, u"http://h/a.mp3"_s}, {u"老歌"_s, u"http://h/b.mp3"_s}};
    const QString m3u =
        u"#EXTM3U\n#EXTINF:215,歌手甲 - 新歌\nhttp://h/a.mp3\n#EXTINF:-1,老歌\nhttp://h/b.mp3\n"_s;
    QString crLf = m3u;
    // The same two-song playlist in LF, CR LF and CR-only forms shows that every line ending
    // splits lines alike.
    crLf.replace(u"\n"_s, u"\r\n"_s);
    QString crOnly = m3u;
    crOnly.replace(u'\n', u'\r');

    QTest::newRow("m3u8, LF") << m3u.toUtf8() << PlaylistFormat::M3u8 << two << 0 << QString();
    QTest::newRow("m3u8, CR LF and BOM")
        << "\xEF\xBB\xBF" + crLf.toUtf8() << PlaylistFormat::M3u8 << two << 0 << QString();
    QTest::newRow("m3u, CR alone") << crOnly.toUtf8() << PlaylistFormat::M3u << two << 0 << QString();
    // An M3U file without a BOM whose bytes are not valid UTF-8 is decoded as GB18030.
    QTest::newRow("m3u in GB18030") << toGbkFileBytes(crLf) << PlaylistFormat::M3u << two << 0 << QString();
    QTest::newRow("m3u in UTF-8") << m3u.toUtf8() << PlaylistFormat::M3u << two << 0 << QString();
    QTest::newRow("m3u with BOM is UTF-8")
        << "\xEF\xBB\xBF" + m3u.toUtf8() << PlaylistFormat::M3u << two << 0 << QString();
    // The GB18030 bytes E6 A0 of the last character begin a UTF-8 sequence that the file's end cuts
    // off: not UTF-8.
    QTest::newRow("m3u, GB18030 that ends like cut-off UTF-8")
        << QByteArray("http://h/a\xe6\xa0") << PlaylistFormat::M3u << Rows{{u"a鏍"_s, u"http://h/a鏍"_s}} << 0
        << QString();
    // Once a BOM marks the file as UTF-8, a stray byte becomes U+FFFD instead of switching the
    // decoding.
    QTest::newRow("m3u with BOM and a stray byte stays UTF-8")
        << QByteArray("\xEF\xBB\xBF#EXTINF:-1,\xe6\xad\x8c\xff\nhttp://h/a.mp3\n") << PlaylistFormat::M3u
        << Rows{{u"歌\uFFFD"_s, u"http://h/a.mp3"_s}} << 0 << QString();
    // M3U8 bytes are always decoded as UTF-8, so the GB18030 bytes of the title come out as two
    // replacement characters.
    QTest::newRow("m3u8 is never GB18030")
        << toGbkFileBytes(u"#EXTINF:-1,歌\nhttp://h/a.mp3\n"_s) << PlaylistFormat::M3u8
        << Rows{{u"\uFFFD\uFFFD"_s, u"http://h/a.mp3"_s}} << 0 << QString();

    QTest::newRow("titles from the address")
        << QByteArray("http://h/%E6%AD%8C%E6%89%8B%20%E7%94%B2.mp3?x=1#t\r\n"
                      "#EXTINF:-1,\r\nhttp://h/dir/\r\n"
                      "#EXTINF:-1,   \r\nhttps://h/Blue.Sky.ogg\r\n"
                      "http://h/%20a%0A%20%20b%20.mp3\r\nhttp://h/%20.mp3\r\n")
        << PlaylistFormat::M3u
        << Rows{{u"歌手 甲"_s, u"http://h/%E6%AD%8C%E6%89%8B%20%E7%94%B2.mp3?x=1#t"_s},
                {u"http://h/dir/"_s, u"http://h/dir/"_s},
                {u"Blue.Sky"_s, u"https://h/Blue.Sky.ogg"_s},
                {u"a b"_s, u"http://h/%20a%0A%20%20b%20.mp3"_s},
                {u"http://h/%20.mp3"_s, u"http://h/%20.mp3"_s}}
        << 0 << QString();
    // A later #EXTINF replaces an earlier one, and a blank line does not detach a title from its
    // address. A final #EXTINF with no address is dropped without marking a bad line.
    QTest::newRow("a title names the next address only")
        << QByteArray("#EXTINF:-1,One\n#EXTINF:-1,Two\n\nhttp://h/2.mp3\nhttp://h/3.mp3\n#EXTINF:-1,Lost\n")
        << PlaylistFormat::M3u8 << Rows{{u"Two"_s, u"http://h/2.mp3"_s}, {u"3"_s, u"http://h/3.mp3"_s}} << 0
        << QString();
    // Lines are trimmed and directives match in any case. The title starts after the first comma
    // outside quotes. Other # lines are skipped. The scheme is lowercased while the host keeps its
    // case.
    QTest::newRow("attributes, blanks, other directives")
        << u"  #EXTM3U  \n#EXTINF:-1 tvg-name=\"a,b\" group=\"x\",  歌手乙 — 老歌  \n#EXTGRP:g\n# note\n"
           "\t HTTP://H/Up.mp3 \t\n#extinf:3,小写\nhttp://h/l.mp3\n"_s.toUtf8()
        << PlaylistFormat::M3u8
        << Rows{{u"歌手乙 — 老歌"_s, u"http://H/Up.mp3"_s}, {u"小写"_s, u"http://h/l.mp3"_s}} << 0
        << QString();
    QTest::newRow("empty file") << QByteArray() << PlaylistFormat::M3u << Rows{} << 0 << QString();

    // Line numbers count every line, blank ones too.
    QTest::newRow("local path")
        << u"#EXTM3U\r\n\r\n#EXTINF:-1,歌\r\nhttp://h/a.mp3\r\n  /home/u/b.mp3\r\nhttp://h/c\r\n"_s.toUtf8()
        << PlaylistFormat::M3u8 << Rows{{u"歌"_s, u"http://h/a.mp3"_s}} << 5 << u"  /home/u/b.mp3"_s;
    QTest::newRow("file address") << QByteArray("file:///music/a.mp3\n") << PlaylistFormat::M3u << Rows{} << 1
                                  << u"file:///music/a.mp3"_s;
    QTest::newRow("scheme and nothing else") << QByteArray("http://h/a\nhttp://\n") << PlaylistFormat::M3u
                                             << Rows{{u"a"_s, u"http://h/a"_s}} << 2 << u"http://"_s;
    // An #EXTINF line needs a comma after its attributes; without one the line is bad.
    QTest::newRow("info without its comma")
        << QByteArray("http://h/a\n#EXTINF:-1 Title\nhttp://h/b\n") << PlaylistFormat::M3u
        << Rows{{u"a"_s, u"http://h/a"_s}} << 2 << u"#EXTINF:-1 Title"_s;
    QTest::newRow("comma only inside quotes")
        << QByteArray("#EXTINF:-1 name=\"a,b\"\nhttp://h/b\n") << PlaylistFormat::M3u << Rows{} << 1
        << u"#EXTINF:-1 name=\"a,b\""_s;

    // In PLS, keys match in any case and may have blanks around "=". Lines starting with ";" and
    // blank lines are skipped, as are NumberOfEntries, Length and Version. Rows come out in number
    // order (1, 2, 10), not in file order.
    const QString pls = u"[playlist]\r\nNumberOfEntries=3\r\nFile2=http://h/2.mp3\r\nTitle2=歌手甲 - 新歌\r\n"
                        "Length2=215\r\n; comment\r\n\r\nfile1 = http://h/1.mp3\r\ntitle1 = 老歌\r\n"
                        "File10=http://h/%E6%AD%8C.mp3\r\nVersion=2\r\n"_s;
    const Rows plsRows = {{u"老歌"_s, u"http://h/1.mp3"_s},
                          {u"歌手甲 - 新歌"_s, u"http://h/2.mp3"_s},
                          {u"歌"_s, u"http://h/%E6%AD%8C.mp3"_s}};
    QTest::newRow("pls in GB18030, rows in number order")
        << toGbkFileBytes(pls) << PlaylistFormat::Pls << plsRows << 0 << QString();
    QTest::newRow("pls in UTF-8, LF") << QString(pls).replace(u"\r\n"_s, u"\n"_s).toUtf8()
                                      << PlaylistFormat::Pls << plsRows << 0 << QString();
    QTest::newRow("pls without its section")
        << QByteArray("\n; x\nFile1=http://h/1.mp3\n") << PlaylistFormat::Pls << Rows{} << 3
        << u"File1=http://h/1.mp3"_s;
    // A key with no number stops reading. File1, read before it, keeps the title "1" taken from
    // its address.
    QTest::newRow("pls key without number")
        << QByteArray("[playlist]\nFile1=http://h/1.mp3\nTitle=One\nFile2=http://h/2.mp3\n")
        << PlaylistFormat::Pls << Rows{{u"1"_s, u"http://h/1.mp3"_s}} << 3 << u"Title=One"_s;
    QTest::newRow("pls key with a word for its number")
        << QByteArray("[playlist]\nFileOne=http://h/1.mp3\n") << PlaylistFormat::Pls << Rows{} << 2
        << u"FileOne=http://h/1.mp3"_s;
    QTest::newRow("pls line without a value")
        << QByteArray("[playlist]\nFile1=http://h/1.mp3\nTitle1=One\nhttp://h/2.mp3\n") << PlaylistFormat::Pls
        << Rows{{u"One"_s, u"http://h/1.mp3"_s}} << 4 << u"http://h/2.mp3"_s;
    // A second "[playlist]" header is itself a bad line.
    QTest::newRow("pls second section")
        << QByteArray("[playlist]\nFile1=http://h/1.mp3\n[playlist]\n") << PlaylistFormat::Pls
        << Rows{{u"1"_s, u"http://h/1.mp3"_s}} << 3 << u"[playlist]"_s;
    QTest::newRow("pls local file") << QByteArray("[playlist]\r\nFile1=C:\\music\\a.mp3\r\n")
                                    << PlaylistFormat::Pls << Rows{} << 2 << u"File1=C:\\music\\a.mp3"_s;
}

// Reads each row's bytes in the given format and checks the rows, the bad line's number and its
// text.
void TestPlaylistFormats::reading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PlaylistFormat, format);
    QFETCH(Rows, rows);
    QFETCH(int, badLine);
    QFETCH(QString, badText);
    const PlaylistReading reading = readPlaylist(bytes, format);
    QCOMPARE(reading.rows, rows);
    QCOMPARE(reading.badLine, badLine);
    QCOMPARE(reading.badText, badText);
}

// Runs without an application object.
QTEST_APPLESS_MAIN(TestPlaylistFormats)
#include "tst_playlistformats.moc"
