// The picture picker: its window and controls, the file list that follows folder and pattern, the
// chosen list with its parallel paths, the double-click rules, the list's limit, drives that go
// away, and the preview.
#include "album/photopicker.h"
#include "support/fakes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

void writePicture(const QString& path, Qt::GlobalColor colour)
{
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(colour);
    QVERIFY(picture.save(path, "JPG"));
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QStringList rows(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// The folder's pictures in File1's order, once it has read and sorted them.
const QStringList Jpgs = {u"1.jpg"_s, u"2.jpg"_s, u"3.jpg"_s, u"broken.jpg"_s, u"Photo.JPG"_s};

QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

} // namespace

class TestPhotoPicker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void windowAndControls();
    void fileListFollowsFolderAndPattern();
    void doubleClicksChooseAndRefuseRepeats();
    void listOperationsKeepPathsAligned();
    void chosenListHoldsAtMost501();
    void driveThatWentAway();
    void previewShowsPicturesOnly();
    void listsActOnChangesAndKeys_data();
    void listsActOnChangesAndKeys();

private:
    // 1.jpg, 2.jpg, 3.jpg (pictures), Photo.JPG (a picture), broken.jpg (text), notes.txt, and the
    // folder sub holding 4.jpg.
    QTemporaryDir m_dir;
    QString folder() const { return m_dir.path(); }
};

void TestPhotoPicker::init()
{
    QVERIFY(m_dir.isValid());
    if (QFile::exists(m_dir.filePath(u"1.jpg"_s)))
        return;
    writePicture(m_dir.filePath(u"1.jpg"_s), Qt::red);
    writePicture(m_dir.filePath(u"2.jpg"_s), Qt::green);
    writePicture(m_dir.filePath(u"3.jpg"_s), Qt::blue);
    writePicture(m_dir.filePath(u"Photo.JPG"_s), Qt::yellow);
    writeText(m_dir.filePath(u"broken.jpg"_s), "not a picture");
    writeText(m_dir.filePath(u"notes.txt"_s), "text");
    QVERIFY(QDir(folder()).mkdir(u"sub"_s));
    writePicture(m_dir.filePath(u"sub/4.jpg"_s), Qt::black);
}

void TestPhotoPicker::windowAndControls()
{
    ScriptedDialogs dialogs;
    PhotoPicker photo(dialogs, folder());
    QCOMPARE(photo.objectName(), u"photo"_s);
    QCOMPARE(photo.windowTitle(), u"图片选择"_s);
    QCOMPARE(photo.size(), QSize(10755 / 15, 3900 / 15));
    QCOMPARE(photo.minimumSize(), photo.maximumSize()); // fixed border
    QVERIFY(photo.windowFlags() & Qt::Tool);            // no task-bar entry
    QVERIFY(!(photo.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    struct Control
    {
        QWidget* widget;
        QRect place;
        QString caption;
        QString tip;
    };
    const QList<Control> controls = {
        {photo.Dir1, twips(90, 270, 2415, 3240), {}, {}},
        {photo.Drive1, twips(60, 3540, 2445, 300), {}, {}},
        {photo.File1, twips(2550, 240, 2415, 3330), {}, {}},
        {photo.Combo1, twips(2520, 3540, 2445, 300), {}, {}},
        {photo.cmdAddSel, twips(5040, 900, 435, 315), u"s>>"_s, u"增加所选中的图片"_s},
        {photo.cmdAllSel, twips(5040, 1260, 435, 315), u"*>>"_s, u"全部选中"_s},
        {photo.cmdSelDel, twips(5040, 1800, 435, 315), u"<<s"_s, u"删除所选中的图片"_s},
        {photo.cmdAllDel, twips(5040, 2160, 435, 315), u"<<*"_s, u"全部删除"_s},
        {photo.List1, twips(5535, 270, 2415, 3480), {}, {}},
        {photo.Picture1, twips(8040, 270, 2565, 3120), {}, {}},
        {photo.chkPrv, twips(8070, 3450, 765, 315), u"预览"_s, {}},
        {photo.cmdOK, twips(8880, 3450, 855, 345), u"(&O)确定"_s, {}},
        {photo.cmdCancel, twips(9780, 3450, 855, 345), u"(&C)取消"_s, {}},
    };
    for (const Control& c : controls) {
        QCOMPARE(c.widget->geometry(), c.place);
        QVERIFY2(photo.rect().contains(c.widget->geometry()), qPrintable(c.widget->objectName()));
        QCOMPARE(c.widget->toolTip(), c.tip);
        if (auto* b = qobject_cast<QAbstractButton*>(c.widget))
            QCOMPARE(b->text(), c.caption);
    }
    for (QPushButton* arrow : {photo.cmdAddSel, photo.cmdAllSel, photo.cmdSelDel, photo.cmdAllDel}) {
        QCOMPARE(arrow->font().family(), u"宋体"_s);
        QCOMPARE(arrow->font().pointSizeF(), 8.25);
    }
    QCOMPARE(photo.Label1->pos(), QPoint(90 / 15, 60 / 15));
    QCOMPARE(
        photo.Label1->text(),
        u"目录                        待选图片文件                     已选图片文件                图片预览"_s);
    QCOMPARE(photo.Combo1->currentText(), u"*.jpg,*.gif,*.bmp"_s);
    QCOMPARE(photo.Combo1->count(), 4);
    QCOMPARE(photo.Combo1->itemText(3), u"*.*"_s);
    QVERIFY(photo.chkPrv->isChecked());
    QCOMPARE(photo.List1->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(photo.File1->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(photo.photoPaths.size(), 501);
    QVERIFY(photo.currentPhoto.isEmpty());
    QCOMPARE(photo.pattern(), u"*.jpg"_s);
}

void TestPhotoPicker::fileListFollowsFolderAndPattern()
{
    ScriptedDialogs dialogs;
    PhotoPicker photo(dialogs, folder());
    QCOMPARE(photo.dirPath(), QDir(folder()).absolutePath());
    // The pattern compares without regard to case; a file's path keeps its own spelling.
    QTRY_COMPARE_WITH_TIMEOUT(photo.fileNames(), Jpgs, 10000);
    QCOMPARE(photo.fullPath(u"Photo.JPG"_s), photo.dirPath() + u"/Photo.JPG"_s);

    photo.Combo1_Click(photo.Combo1->findText(u"*.*"_s));
    QTRY_VERIFY(photo.fileNames().contains(u"notes.txt"_s));
    QVERIFY(!photo.fileNames().contains(u"sub"_s)); // folders are Dir1's
    photo.Combo1_Click(photo.Combo1->findText(u"*.gif"_s));
    QTRY_VERIFY(photo.fileNames().isEmpty());

    // Opening a folder in Dir1 (a double-click or Enter on it) shows its files.
    photo.Combo1_Click(0);
    photo.show();
    const QModelIndex shown = photo.Dir1->currentIndex();
    QCOMPARE(shown.data().toString(), QDir(folder()).dirName());
    photo.Dir1->expand(shown);
    QTRY_COMPARE(photo.Dir1->model()->rowCount(shown), 1);
    const QModelIndex sub = photo.Dir1->model()->index(0, 0, shown);
    QCOMPARE(sub.data().toString(), u"sub"_s);
    emit photo.Dir1->activated(sub);
    QVERIFY(photo.dirPath().endsWith(u"/sub"_s));
    QTRY_COMPARE(photo.fileNames(), QStringList{u"4.jpg"_s});
}

void TestPhotoPicker::doubleClicksChooseAndRefuseRepeats()
{
    ScriptedDialogs dialogs;
    PhotoPicker photo(dialogs, folder());
    photo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&photo));
    QTRY_COMPARE(photo.fileNames(), Jpgs);

    // A real double-click on the second file: its click sets the current picture, the
    // double-click chooses it.
    QTRY_VERIFY(photo.File1->visualRect(photo.fileIndex(u"2.jpg"_s)).isValid());
    const QRect second = photo.File1->visualRect(photo.fileIndex(u"2.jpg"_s));
    // A double-click arrives as a click followed by the double-click event.
    QTest::mouseClick(photo.File1->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(photo.File1->viewport(), Qt::LeftButton, {}, second.center());
    const QString path2 = photo.dirPath() + u"/2.jpg"_s;
    QCOMPARE(photo.currentPhoto, path2);
    QCOMPARE(rows(photo.List1), QStringList{u"2.jpg"_s});
    QCOMPARE(photo.photoPaths.at(0), path2);

    photo.File1_DblClick(u"1.jpg"_s);
    QCOMPARE(rows(photo.List1), (QStringList{u"2.jpg"_s, u"1.jpg"_s}));
    QCOMPARE(photo.photoPaths.at(1), photo.dirPath() + u"/1.jpg"_s);
    QVERIFY(dialogs.shown.isEmpty());

    // Double-clicking a chosen file selects its row and says so; the list does not grow.
    photo.List1->clearSelection();
    photo.File1_DblClick(u"2.jpg"_s);
    QCOMPARE(photo.List1->count(), 2);
    QVERIFY(photo.List1->item(0)->isSelected());
    QVERIFY(!photo.List1->item(1)->isSelected());
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.at(0).text, path2 + u"已经被选到了右边的图片清单了。"_s);
    QCOMPARE(dialogs.shown.at(0).buttons, Dialogs::Buttons::Ok);
    QVERIFY(dialogs.shown.at(0).title.isEmpty()); // the default title

    // Changing the folder empties the chosen list.
    QVERIFY(photo.setDirPath(photo.dirPath() + u"/sub"_s));
    QCOMPARE(photo.List1->count(), 0);
    QVERIFY(photo.chosenPaths().isEmpty());
}

void TestPhotoPicker::listOperationsKeepPathsAligned()
{
    ScriptedDialogs dialogs;
    PhotoPicker photo(dialogs, folder());
    QTRY_COMPARE(photo.fileNames(), Jpgs);
    const QString base = photo.dirPath() + u'/';

    // cmdAddSel with the third file selected replaces the list by that one file.
    photo.File1_DblClick(u"1.jpg"_s);
    photo.File1->setCurrentIndex(photo.fileIndex(u"3.jpg"_s));
    photo.cmdAddSel_Click();
    QCOMPARE(rows(photo.List1), QStringList{u"3.jpg"_s});
    QCOMPARE(photo.photoPaths.at(0), base + u"3.jpg"_s);

    // cmdAllSel: every file in list order, the first row selected.
    photo.cmdAllSel_Click();
    QCOMPARE(rows(photo.List1), photo.fileNames());
    QCOMPARE(photo.List1->currentRow(), 0);
    QCOMPARE(photo.chosenPaths().at(4), base + u"Photo.JPG"_s);

    // cmdSelDel of the first two of three leaves the third at index 0 with its path.
    photo.cmdAllDel_Click();
    QCOMPARE(photo.List1->count(), 0);
    for (const QString& name : {u"1.jpg"_s, u"2.jpg"_s, u"3.jpg"_s})
        photo.File1_DblClick(name);
    photo.List1->clearSelection();
    photo.List1->item(0)->setSelected(true);
    photo.List1->item(1)->setSelected(true);
    photo.cmdSelDel_Click();
    QCOMPARE(rows(photo.List1), QStringList{u"3.jpg"_s});
    QCOMPARE(photo.chosenPaths(), QStringList{base + u"3.jpg"_s});

    // Double-clicking a row removes it; the later paths move up and the slot after the last row
    // is emptied.
    photo.File1_DblClick(u"1.jpg"_s);
    photo.File1_DblClick(u"2.jpg"_s);
    QCOMPARE(rows(photo.List1), (QStringList{u"3.jpg"_s, u"1.jpg"_s, u"2.jpg"_s}));
    photo.List1_DblClick(0);
    QCOMPARE(rows(photo.List1), (QStringList{u"1.jpg"_s, u"2.jpg"_s}));
    QCOMPARE(photo.chosenPaths(), (QStringList{base + u"1.jpg"_s, base + u"2.jpg"_s}));
    QVERIFY(photo.photoPaths.at(2).isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
}

void TestPhotoPicker::chosenListHoldsAtMost501()
{
    QTemporaryDir many;
    QStringList names;
    for (int i = 0; i < 502; ++i) {
        names << u"p%1.jpg"_s.arg(i, 3, 10, QChar(u'0'));
        writeText(many.filePath(names.last()), {});
    }
    ScriptedDialogs dialogs;
    PhotoPicker photo(dialogs, many.path());
    QTRY_COMPARE_WITH_TIMEOUT(photo.fileNames(), names, 10000);

    photo.cmdAllSel_Click();
    QCOMPARE(photo.List1->count(), 501);
    QCOMPARE(photo.List1->item(500)->text(), u"p500.jpg"_s);
    QCOMPARE(photo.photoPaths.at(500), photo.fullPath(u"p500.jpg"_s));
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.at(0).text, PhotoPicker::fullListMessage());

    photo.File1_DblClick(u"p501.jpg"_s);
    QCOMPARE(photo.List1->count(), 501);
    QCOMPARE(dialogs.shown.size(), 2);
    QCOMPARE(dialogs.shown.at(1).text, PhotoPicker::fullListMessage());
}

void TestPhotoPicker::driveThatWentAway()
{
    ScriptedDialogs dialogs;
    PhotoPicker photo(dialogs, folder());
    const QString root = QStorageInfo(folder()).rootPath();
    QCOMPARE(photo.Drive1->currentData().toString(), root);

    photo.File1_DblClick(u"1.jpg"_s);
    photo.Drive1->addItem(u"gone"_s, u"/no-such-volume-here"_s);
    photo.Drive1_Change(photo.Drive1->count() - 1);
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.at(0).text, u"驱动器没有准备好：/no-such-volume-here"_s);
    QCOMPARE(photo.Drive1->currentData().toString(), root);
    QCOMPARE(photo.dirPath(), QDir(folder()).absolutePath());
    QCOMPARE(photo.List1->count(), 1); // nothing changed

    // Choosing another drive that is there opens its root.
    int other = 0;
    while (other < photo.Drive1->count() &&
           (photo.Drive1->itemData(other).toString() == root || photo.Drive1->itemText(other) == u"gone"_s))
        ++other;
    if (other == photo.Drive1->count())
        QSKIP("only one volume is mounted here");
    const QString otherRoot = photo.Drive1->itemData(other).toString();
    photo.Drive1->setCurrentIndex(other);
    photo.Drive1_Change(other);
    QCOMPARE(photo.dirPath(), otherRoot);
    QCOMPARE(photo.List1->count(), 0);
}

void TestPhotoPicker::previewShowsPicturesOnly()
{
    ScriptedDialogs dialogs;
    PhotoPicker photo(dialogs, folder());
    QVERIFY(!photo.previewShown());

    photo.File1_Click(u"1.jpg"_s);
    QVERIFY(photo.previewShown());
    QCOMPARE(photo.Image1->pixmap().size(), photo.Image1->size());

    // A file that is no picture clears the preview and says so there, without a box.
    photo.File1_Click(u"broken.jpg"_s);
    QCOMPARE(photo.currentPhoto, photo.fullPath(u"broken.jpg"_s));
    QVERIFY(!photo.previewShown());
    QCOMPARE(photo.Image1->text(), u"无法预览"_s);
    QVERIFY(dialogs.shown.isEmpty());

    // Unchecked, clicks show nothing; checking again shows the current picture.
    photo.File1_Click(u"2.jpg"_s);
    photo.chkPrv->setChecked(false);
    QVERIFY(!photo.previewShown());
    photo.File1_Click(u"3.jpg"_s);
    QVERIFY(!photo.previewShown());
    photo.chkPrv->setChecked(true);
    QVERIFY(photo.previewShown());

    // A chosen row shows its own picture; cmdAllDel clears the preview.
    photo.File1_DblClick(u"Photo.JPG"_s);
    photo.File1_Click(u"broken.jpg"_s);
    QVERIFY(!photo.previewShown());
    photo.List1_Click(0);
    QVERIFY(photo.previewShown());
    const QColor shown = photo.Image1->pixmap().toImage().pixelColor(5, 5);
    QVERIFY2(shown.red() > 200 && shown.green() > 200 && shown.blue() < 60,
             qPrintable(shown.name())); // yellow
    photo.cmdAllDel_Click();
    QVERIFY(!photo.previewShown());
}

namespace {

// What the user does with the picker, with 1.jpg and 2.jpg chosen.
enum class Act
{
    SameDrive,     // chooses the drive already chosen in Drive1's list
    SameFolder,    // opens the folder already open in Dir1 (Enter)
    ArrowInFiles,  // clicks 1.jpg in File1, then presses Down
    ArrowInChosen, // clicks the first chosen row, then presses Down
};

QPoint centreOf(const QAbstractItemView* view, const QModelIndex& index)
{
    return view->visualRect(index).center();
}

} // namespace

void TestPhotoPicker::listsActOnChangesAndKeys_data()
{
    QTest::addColumn<int>("act");
    QTest::addColumn<QString>("currentPhoto"); // file name; empty: none
    QTest::addColumn<QColor>("preview");       // invalid: nothing shown
    QTest::newRow("the same drive again") << int(Act::SameDrive) << QString() << QColor();
    QTest::newRow("the same folder again") << int(Act::SameFolder) << QString() << QColor();
    QTest::newRow("down in the file list") << int(Act::ArrowInFiles) << u"2.jpg"_s << QColor(Qt::green);
    QTest::newRow("down in the chosen list") << int(Act::ArrowInChosen) << QString() << QColor(Qt::green);
}

// Only a change of drive or folder is a change; arrow keys show what they select, as a click does.
void TestPhotoPicker::listsActOnChangesAndKeys()
{
    QFETCH(int, act);
    QFETCH(QString, currentPhoto);
    QFETCH(QColor, preview);
    ScriptedDialogs dialogs;
    PhotoPicker photo(dialogs, folder());
    photo.show();
    QVERIFY(QTest::qWaitForWindowActive(&photo));
    QTRY_COMPARE(photo.fileNames(), Jpgs);
    const QString opened = photo.dirPath();
    photo.File1_DblClick(u"1.jpg"_s);
    photo.File1_DblClick(u"2.jpg"_s);
    photo.currentPhoto.clear();

    switch (Act(act)) {
    case Act::SameDrive: {
        QComboBox& drives = *photo.Drive1;
        drives.setFocus();
        drives.showPopup();
        QTRY_VERIFY(drives.view()->isVisible());
        QCOMPARE(drives.view()->currentIndex().row(), drives.currentIndex());
        QTest::keyClick(drives.view(), Qt::Key_Return);
        QTRY_VERIFY(!drives.view()->isVisible());
        break;
    }
    case Act::SameFolder:
        QCOMPARE(photo.Dir1->currentIndex().data().toString(), QDir(folder()).dirName());
        photo.Dir1->setFocus();
        QTest::keyClick(photo.Dir1, Qt::Key_Return);
        break;
    case Act::ArrowInFiles:
        QTRY_VERIFY(photo.File1->visualRect(photo.fileIndex(u"1.jpg"_s)).isValid());
        QTest::mouseClick(photo.File1->viewport(), Qt::LeftButton, {},
                          centreOf(photo.File1, photo.fileIndex(u"1.jpg"_s)));
        QCOMPARE(photo.currentPhoto, photo.fullPath(u"1.jpg"_s));
        QTest::keyClick(photo.File1, Qt::Key_Down);
        break;
    case Act::ArrowInChosen:
        QTest::mouseClick(photo.List1->viewport(), Qt::LeftButton, {},
                          centreOf(photo.List1, photo.List1->model()->index(0, 0)));
        QTest::keyClick(photo.List1, Qt::Key_Down);
        break;
    }

    QCOMPARE(photo.dirPath(), opened);
    QCOMPARE(photo.chosenPaths(), (QStringList{photo.fullPath(u"1.jpg"_s), photo.fullPath(u"2.jpg"_s)}));
    QCOMPARE(photo.currentPhoto, currentPhoto.isEmpty() ? QString() : photo.fullPath(currentPhoto));
    QCOMPARE(photo.previewShown(), preview.isValid());
    if (preview.isValid()) {
        const QColor shown = photo.Image1->pixmap().toImage().pixelColor(5, 5);
        const auto near = [](int a, int b) {
            return qAbs(a - b) < 60;
        };
        QVERIFY2(near(shown.red(), preview.red()) && near(shown.green(), preview.green()) &&
                     near(shown.blue(), preview.blue()),
                 qPrintable(shown.name()));
    }
}

QTEST_MAIN(TestPhotoPicker)
#include "tst_photopicker.moc"
