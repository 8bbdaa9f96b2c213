// The album page: confirming the picker puts the lyric pane into album mode for the rest of the
// run and writes the album file (the lyric page's head with the album's key handler, a form that
// posts the chosen paths); the file list cannot break out of its text area; the hidden Command1
// opens the picker modally over the main window.
#include "album/albumpage.h"
#include "album/photopicker.h"
#include "app/client.h"
#include "browser/htmldocument.h"
#include "lyrics/lyricpage.h"
#include "platform/gbktext.h"
#include "support/formharness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

const QString Base = u"http://127.0.0.1:9/tnka/"_s;

const QString AlbumKeydown =
    u"      {if(event.ctrlKey ==true || event.keyCode ==93|| event.altKey ==true || event.shiftKey ==true){return false;}}"_s;

// The file's lines: GBK text, each line ended by CR LF.
QStringList albumFileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (!bytes.endsWith("\r\n"))
        return {u"(no CR LF at the end)"_s};
    QStringList lines = fromGbkFileBytes(bytes).split(u"\r\n"_s);
    lines.removeLast();
    return lines;
}

QString formLine(const QString& fileList)
{
    return u"<table width=\"300\" bgcolor=red><tr><td><form id=frm name=frm method=post action=\""_s + Base +
           u"tnkatopLocalPhoto.asp\"><textarea cols=20 rows=15 id=Fn name=Fn wrap=VIRTUAL>"_s + fileList +
           u"</textarea><input type=submit name=Submit class=fnt12 value=提交></form></td></tr></table>"_s;
}

// The document written into the lyric pane, as markup.
QString paneMarkup(Browser& pane)
{
    return pane.elementCount() > 0 ? pane.innerHTML(0) : QString();
}

const QString AlbumFrame =
    u"<iframe height=\"244\" border=\"0\" src=\"http://127.0.0.1:9/tnka/tnkatopLocalPhoto.asp\">"_s;

QString unescape(QString text)
{
    text.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
    return text.replace(u"&amp;"_s, u"&"_s);
}

} // namespace

class TestAlbumPage : public QObject
{
    Q_OBJECT
private slots:
    void confirmWritesTheAlbumFile();
    void emptyConfirmOnlySwitchesTheLyricPage();
    void fileListStaysInsideTheTextArea();
    void command1OpensThePickerModally();
};

void TestAlbumPage::confirmWritesTheAlbumFile()
{
    QTemporaryDir pictures;
    QTemporaryDir data;
    const QString folder = pictures.filePath(u"a b"_s);
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : {u"x.jpg"_s, u"y.jpg"_s})
        QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(folder + u'/' + name, "JPG"));

    FormHarness h(Base);
    LyricPage lyricPage(*h.form);
    AlbumPage album(*h.form, lyricPage, data.path() + u"/new"_s);
    PhotoPicker photo(h.dialogs, folder);
    QObject::connect(&photo, &PhotoPicker::confirmed, [&] { album.cmdOK(photo.chosenPaths()); });
    photo.File1_DblClick(u"x.jpg"_s);
    photo.File1_DblClick(u"y.jpg"_s);
    photo.cmdOK_Click();

    // The file goes into the data folder, made if need be.
    const QString albumFile = data.path() + u"/new/tnkaAlbum.htm"_s;
    QCOMPARE(album.albumFile, albumFile);
    QCOMPARE(h.form->state.albumMode, qint16(-1));
    QCOMPARE(photo.result(), int(QDialog::Accepted));

    const QStringList lines = albumFileLines(albumFile);
    QCOMPARE(lines.size(), 84);
    QStringList head = LyricPage::cssJsLines(Base, QString(), 0).mid(0, 81);
    QCOMPARE(head.at(54), u"    function keydown()"_s);
    QCOMPARE(head.at(55), u"{}"_s);
    head[55] = AlbumKeydown;
    QCOMPARE(lines.mid(0, 81), head);
    QCOMPARE(lines.at(0), u"<html>"_s);
    QCOMPARE(lines.at(80), u"</script>"_s);
    QCOMPARE(lines.at(81), u"<body>"_s);
    const QString dir = QDir(folder).absolutePath().replace(u' ', u"%20"_s);
    QVERIFY(dir.endsWith(u"/a%20b"_s));
    QCOMPARE(lines.at(82), formLine(dir + u"/x.jpg|"_s + dir + u"/y.jpg|"_s));
    QCOMPARE(lines.at(83), u"</body></html>"_s);

    // The lyric pane now carries the album frame.
    QTRY_VERIFY2(paneMarkup(h.form->wbLyric).contains(AlbumFrame), qPrintable(paneMarkup(h.form->wbLyric)));

    // A second confirmation overwrites the file, and leaves nothing else in the folder.
    album.cmdOK({folder + u"/y.jpg"_s});
    QCOMPARE(albumFileLines(albumFile).at(82), formLine(dir + u"/y.jpg|"_s));
    QCOMPARE(QDir(data.path() + u"/new"_s).entryList(QDir::Files), QStringList{u"tnkaAlbum.htm"_s});
    QVERIFY(h.dialogs.shown.isEmpty());
}

void TestAlbumPage::emptyConfirmOnlySwitchesTheLyricPage()
{
    QTemporaryDir data;
    FormHarness h(Base);
    LyricPage lyricPage(*h.form);
    AlbumPage album(*h.form, lyricPage, data.path());
    h.form->state.strZm = u"7"_s;

    PhotoPicker photo(h.dialogs, data.path());
    QObject::connect(&photo, &PhotoPicker::confirmed, [&] { album.cmdOK(photo.chosenPaths()); });
    photo.cmdOK_Click();
    QCOMPARE(h.form->state.albumMode, qint16(-1));
    QVERIFY(!QFile::exists(album.albumFilePath()));
    QVERIFY(QDir(data.path()).entryList(QDir::Files).isEmpty());

    // Every later lyric page shows the album frame instead of the side frame.
    lyricPage.CssJS();
    QTRY_VERIFY(paneMarkup(h.form->wbLyric).contains(AlbumFrame));
    QVERIFY(!paneMarkup(h.form->wbLyric).contains(u"includeAdv.asp"_s));
}

void TestAlbumPage::fileListStaysInsideTheTextArea()
{
    // No file system lets "/" into a name, so the paths are given as the picker would hand them.
    QTemporaryDir data;
    FormHarness h(Base);
    LyricPage lyricPage(*h.form);
    AlbumPage album(*h.form, lyricPage, data.path());
    const QStringList paths = {u"/p/</textarea><b>.jpg"_s, u"/p/a&amp;b \"q\".jpg"_s};
    album.cmdOK(paths);

    const QStringList lines = albumFileLines(album.albumFile);
    QCOMPARE(lines.size(), 84);
    const HtmlDocument page = HtmlDocument::parse(lines.join(u'\n'));
    int textAreas = 0;
    QString posted;
    for (int i = 0; i < page.elementCount(); ++i) {
        const QString tag = page.tagName(i);
        QVERIFY2(tag != u"B"_s, "a file name added markup");
        if (tag == u"TEXTAREA"_s) {
            ++textAreas;
            posted = unescape(page.innerHTML(i));
        }
        if (tag == u"INPUT"_s)
            QCOMPARE(page.tagName(i - 1), u"TEXTAREA"_s); // the button still follows the text area
    }
    QCOMPARE(textAreas, 1);
    // What the browser posts is the file list itself.
    QCOMPARE(posted, u"/p/</textarea><b>.jpg|/p/a&amp;b%20\"q\".jpg|"_s);
    QCOMPARE(posted, AlbumPage::fileList(paths));
}

void TestAlbumPage::command1OpensThePickerModally()
{
    QTemporaryDir pictures;
    QTemporaryDir data;
    const QString folder = pictures.filePath(u"a b"_s);
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : {u"x.jpg"_s, u"y.jpg"_s})
        QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(folder + u'/' + name, "JPG"));

    FormHarness h(Base);
    RecordingTextEditor editor;
    FakeClock clock;
    Client client(*h.form, {editor, clock, data.path()});
    h.form->show();

    // The picker opens on the program's current folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    QPointer<PhotoPicker> seen;
    QWidget* owner = nullptr;
    QStringList listed;
    bool loaded = false;
    QTimer::singleShot(0, this, [&] {
        seen = qobject_cast<PhotoPicker*>(QApplication::activeModalWidget());
        if (!seen)
            return;
        owner = seen->parentWidget();
        loaded = QTest::qWaitFor([&] { return seen->fileNames().size() == 2; }, 10000);
        listed = seen->fileNames();
        seen->cmdAllSel->click();
        seen->cmdOK->click();
    });
    // Should the picker not be the modal window, it is closed so that the test can fail.
    QTimer::singleShot(20000, this, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* p = qobject_cast<PhotoPicker*>(w))
                p->reject();
        }
    });
    h.form->Command1->click();
    QDir::setCurrent(previous);

    QVERIFY(seen.isNull()); // closed and gone once Command1's handler returns
    QCOMPARE(owner, h.form.get());
    QVERIFY(loaded);
    QCOMPARE(listed, (QStringList{u"x.jpg"_s, u"y.jpg"_s}));
    QCOMPARE(h.form->state.albumMode, qint16(-1));
    const QString dir = QDir(folder).absolutePath().replace(u' ', u"%20"_s);
    QCOMPARE(albumFileLines(client.album.albumFile).value(82),
             formLine(dir + u"/x.jpg|"_s + dir + u"/y.jpg|"_s));
    QCOMPARE(client.album.albumFile, data.path() + u"/tnkaAlbum.htm"_s);
}

QTEST_MAIN(TestAlbumPage)
#include "tst_albumpage.moc"
