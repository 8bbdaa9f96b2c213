#include "photopicker.h"

#include "platform/dialogs.h"
#include "shell/mainform.h"
#include "shell/widgetbuild.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace tnk {

using build::make;
using build::place;

namespace {

constexpr int WindowWidthTwips = 10755;
constexpr int WindowHeightTwips = 3900;

QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QString& tip = QString())
{
    QPushButton* b = build::button(parent, name, caption, tip);
    // Enter in the pattern box must not press a button.
    b->setAutoDefault(false);
    return b;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The root of the mounted volume that holds the path.
QString volumeRoot(const QString& path)
{
    const QStorageInfo volume(path);
    return volume.isValid() ? volume.rootPath() : QDir::rootPath();
}

QString driveCaption(const QStorageInfo& volume)
{
    const QString root = volume.rootPath();
    const QString name = volume.displayName();
    return name.isEmpty() || name == root ? root : root + u" ["_s + name + u']';
}

} // namespace

PhotoPicker::PhotoPicker(Dialogs& dialogs, const QString& startFolder, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_dialogs(dialogs), m_pattern(u"*.jpg"_s)
{
    setObjectName(u"photo"_s);
    setWindowTitle(u"图片选择"_s);
    // The designed size is given to the inner area, so that the bottom row (drive list and pattern
    // box) is not cut off by the caption.
    setFixedSize(twipsToPixels(WindowWidthTwips), twipsToPixels(WindowHeightTwips));
    createControls();
    fillDrives();
    const QString start = QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
    if (!setDirPath(start))
        setDirPath(QDir::rootPath());
}

PhotoPicker::~PhotoPicker() = default;

QString PhotoPicker::fullListMessage()
{
    return u"图片清单最多只能放501张图片，其余的图片没有选入。"_s;
}

void PhotoPicker::createControls()
{
    createFolderControls();
    createFileControls();
    createMoveButtons();
    createChosenControls();
}

// The caption over the four columns, the folder tree and the drive box under it.
void PhotoPicker::createFolderControls()
{
    Label1 = make<QLabel>(this, "Label1");
    Label1->setText(
        u"目录                        待选图片文件                     已选图片文件                图片预览"_s);
    Label1->move(twipsToPixels(90), twipsToPixels(60));
    Label1->adjustSize();

    m_dirs = new QFileSystemModel(this);
    m_dirs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_dirs->setReadOnly(true);
    Dir1 = make<QTreeView>(this, "Dir1");
    place(Dir1, 90, 270, 2415, 3240);
    Dir1->setModel(m_dirs);
    Dir1->setHeaderHidden(true);
    for (int column = 1; column < m_dirs->columnCount(); ++column)
        Dir1->hideColumn(column);
    Dir1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Moving through the tree only highlights; opening a folder (double-click, Enter) changes it.
    connect(Dir1, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            setDirPath(m_dirs->filePath(index));
    });

    Drive1 = make<QComboBox>(this, "Drive1");
    place(Drive1, 60, 3540, 2445, 300);
    connect(Drive1, &QComboBox::activated, this, &PhotoPicker::Drive1_Change);
}

// The pictures of the open folder and the box of name patterns under them.
void PhotoPicker::createFileControls()
{
    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::Files | QDir::NoDotAndDotDot);
    m_files->setNameFilterDisables(false);
    m_files->setNameFilters({m_pattern});
    m_files->setReadOnly(true);
    m_files->sort(0, Qt::AscendingOrder);
    File1 = make<QListView>(this, "File1");
    place(File1, 2550, 240, 2415, 3330);
    File1->setModel(m_files);
    File1->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(File1, &QListView::clicked, this,
            [this](const QModelIndex& index) { File1_Click(m_files->fileName(index)); });
    // Arrow keys select too, and a list's click follows them; focus coming in selects nothing.
    connect(File1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndex index = File1->currentIndex();
        if (index.isValid() && index.parent() == File1->rootIndex() &&
            File1->selectionModel()->isSelected(index))
            File1_Click(m_files->fileName(index));
    });
    connect(File1, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { File1_DblClick(m_files->fileName(index)); });

    Combo1 = make<QComboBox>(this, "Combo1");
    place(Combo1, 2520, 3540, 2445, 300);
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->addItems({u"*.jpg"_s, u"*.gif"_s, u"*.bmp"_s, u"*.*"_s});
    Combo1->setEditText(u"*.jpg,*.gif,*.bmp"_s);
    connect(Combo1, &QComboBox::activated, this, &PhotoPicker::Combo1_Click);
}

// The four buttons that move pictures between the folder's list and the chosen list.
void PhotoPicker::createMoveButtons()
{
    QFont arrows(u"宋体"_s);
    arrows.setFamilies({u"宋体"_s, u"SimSun"_s, u"NSimSun"_s});
    arrows.setPointSizeF(8.25);
    cmdAddSel = button(this, "cmdAddSel", u"s>>"_s, u"增加所选中的图片"_s);
    place(cmdAddSel, 5040, 900, 435, 315);
    cmdAllSel = button(this, "cmdAllSel", u"*>>"_s, u"全部选中"_s);
    place(cmdAllSel, 5040, 1260, 435, 315);
    cmdSelDel = button(this, "cmdSelDel", u"<<s"_s, u"删除所选中的图片"_s);
    place(cmdSelDel, 5040, 1800, 435, 315);
    cmdAllDel = button(this, "cmdAllDel", u"<<*"_s, u"全部删除"_s);
    place(cmdAllDel, 5040, 2160, 435, 315);
    for (QPushButton* b : {cmdAddSel, cmdAllSel, cmdSelDel, cmdAllDel})
        b->setFont(arrows);
    connect(cmdAddSel, &QPushButton::clicked, this, &PhotoPicker::cmdAddSel_Click);
    connect(cmdAllSel, &QPushButton::clicked, this, &PhotoPicker::cmdAllSel_Click);
    connect(cmdSelDel, &QPushButton::clicked, this, &PhotoPicker::cmdSelDel_Click);
    connect(cmdAllDel, &QPushButton::clicked, this, &PhotoPicker::cmdAllDel_Click);
}

// The chosen list, the preview and the buttons that close the dialog.
void PhotoPicker::createChosenControls()
{
    List1 = make<QListWidget>(this, "List1");
    place(List1, 5535, 270, 2415, 3480);
    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(List1, &QListWidget::clicked, this,
            [this](const QModelIndex& index) { List1_Click(index.row()); });
    // As in File1, the keys' selection shows its row too. Removing rows blocks this: the paths
    // are realigned only after the rows are gone.
    connect(List1, &QListWidget::itemSelectionChanged, this, [this] {
        const QListWidgetItem* item = List1->currentItem();
        if (item && item->isSelected())
            List1_Click(List1->currentRow());
    });
    connect(List1, &QListWidget::doubleClicked, this,
            [this](const QModelIndex& index) { List1_DblClick(index.row()); });

    Picture1 = make<QFrame>(this, "Picture1");
    place(Picture1, 8040, 270, 2565, 3120);
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Image1 = make<QLabel>(Picture1, "Image1");
    Image1->setGeometry(Picture1->contentsRect());
    Image1->setScaledContents(true); // the picture is stretched to the preview's size
    Image1->setAlignment(Qt::AlignCenter);

    chkPrv = make<QCheckBox>(this, "chkPrv");
    place(chkPrv, 8070, 3450, 765, 315);
    chkPrv->setText(u"预览"_s);
    chkPrv->setChecked(true);
    // Set from code or clicked, the box runs its click handling when its value changes.
    connect(chkPrv, &QCheckBox::toggled, this, &PhotoPicker::chkPrv_Click);

    cmdOK = button(this, "cmdOK", u"(&O)确定"_s);
    place(cmdOK, 8880, 3450, 855, 345);
    cmdCancel = button(this, "cmdCancel", u"(&C)取消"_s);
    place(cmdCancel, 9780, 3450, 855, 345);
    connect(cmdOK, &QPushButton::clicked, this, &PhotoPicker::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &PhotoPicker::cmdCancel_Click);
}

void PhotoPicker::fillDrives()
{
    // The drives are the mounted volumes that hold folders; bind-mounted single files are none.
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (!volume.isValid() || !volume.isReady() || roots.contains(root) || !QFileInfo(root).isDir())
            continue;
        roots << root;
        Drive1->addItem(driveCaption(volume), root);
    }
}

void PhotoPicker::selectDriveOf(const QString& folder)
{
    const QString root = volumeRoot(folder);
    int index = Drive1->findData(root);
    if (index < 0) {
        // A volume mounted after the list was made.
        Drive1->addItem(driveCaption(QStorageInfo(root)), root);
        index = Drive1->count() - 1;
    }
    Drive1->setCurrentIndex(index);
}

bool PhotoPicker::setDirPath(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        m_dialogs.MsgBox(u"无法打开目录："_s + folder);
        return false;
    }
    const QString path = info.absoluteFilePath();
    if (path == m_dirPath)
        return true; // the folder already open: no change, the chosen list stays
    m_dirPath = path;

    const QString root = volumeRoot(path);
    selectDriveOf(path);
    m_dirs->setRootPath(root);
    Dir1->setRootIndex(m_dirs->index(root));
    const QModelIndex shown = m_dirs->index(path);
    if (shown.isValid() && path != root) {
        Dir1->setCurrentIndex(shown);
        Dir1->scrollTo(shown);
    }

    m_files->setRootPath(path);
    File1->setRootIndex(m_files->index(path));
    // The chosen pictures all come from one folder.
    List1->clear();
    return true;
}

void PhotoPicker::setPattern(const QString& pattern)
{
    m_pattern = pattern;
    QStringList filters;
    for (const QString& part : pattern.split(u';', Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty())
            filters << part.trimmed();
    }
    m_files->setNameFilters(filters);
}

QModelIndex PhotoPicker::fileIndex(const QString& fileName) const
{
    const QModelIndex index = m_files->index(fullPath(fileName));
    return index.isValid() && index.parent() == File1->rootIndex() ? index : QModelIndex();
}

QStringList PhotoPicker::fileNames() const
{
    QStringList names;
    const QModelIndex root = File1->rootIndex();
    for (int row = 0; row < m_files->rowCount(root); ++row)
        names << m_files->fileName(m_files->index(row, 0, root));
    return names;
}

QString PhotoPicker::fullPath(const QString& fileName) const
{
    return withSlash(m_dirPath) + fileName;
}

QStringList PhotoPicker::chosenPaths() const
{
    QStringList paths;
    for (int row = 0; row < List1->count(); ++row)
        paths << photoPaths.at(row);
    return paths;
}

bool PhotoPicker::previewShown() const
{
    return !Image1->pixmap().isNull();
}

void PhotoPicker::Drive1_Change(int index)
{
    const QString root = Drive1->itemData(index).toString();
    // The box reports every choice, the drive already chosen too; only another drive is a change.
    if (root == volumeRoot(m_dirPath))
        return;
    const QStorageInfo volume(root);
    // A drive can go away after the list was made (a removed stick, an unmounted share).
    if (!volume.isValid() || !volume.isReady() || !QFileInfo(root).isDir()) {
        m_dialogs.MsgBox(u"驱动器没有准备好："_s + root);
        selectDriveOf(m_dirPath);
        return;
    }
    if (!setDirPath(root))
        selectDriveOf(m_dirPath);
}

void PhotoPicker::Combo1_Click(int index)
{
    setPattern(Combo1->itemText(index));
}

void PhotoPicker::File1_Click(const QString& fileName)
{
    currentPhoto = fullPath(fileName);
    if (chkPrv->isChecked())
        showPicture(currentPhoto);
}

void PhotoPicker::File1_DblClick(const QString& fileName)
{
    // The click before a double-click has set the current picture; a call on its own sets it here.
    currentPhoto = fullPath(fileName);
    for (int row = 0; row < List1->count(); ++row) {
        if (photoPaths.at(row) == currentPhoto) {
            List1->setCurrentRow(row, QItemSelectionModel::Select);
            m_dialogs.MsgBox(currentPhoto + u"已经被选到了右边的图片清单了。"_s);
            return;
        }
    }
    if (!addChosen(fileName))
        m_dialogs.MsgBox(fullListMessage());
}

bool PhotoPicker::addChosen(const QString& fileName)
{
    const int row = List1->count();
    if (row >= PhotoSlots)
        return false;
    List1->addItem(fileName);
    photoPaths[row] = fullPath(fileName);
    return true;
}

void PhotoPicker::cmdAddSel_Click()
{
    List1->clear();
    const QModelIndex root = File1->rootIndex();
    for (int row = 0; row < m_files->rowCount(root); ++row) {
        const QModelIndex index = m_files->index(row, 0, root);
        if (File1->selectionModel()->isSelected(index) && !addChosen(m_files->fileName(index))) {
            m_dialogs.MsgBox(fullListMessage());
            break;
        }
    }
}

void PhotoPicker::cmdAllSel_Click()
{
    List1->clear();
    const QStringList names = fileNames();
    for (const QString& name : names) {
        if (!addChosen(name)) {
            m_dialogs.MsgBox(fullListMessage());
            break;
        }
    }
    if (List1->count() > 0)
        List1->setCurrentRow(0);
}

void PhotoPicker::cmdSelDel_Click()
{
    {
        const QSignalBlocker quiet(List1);
        for (int row = List1->count() - 1; row >= 0; --row) {
            if (List1->item(row)->isSelected())
                delete List1->takeItem(row);
        }
    }
    for (int row = 0; row < List1->count(); ++row)
        photoPaths[row] = fullPath(List1->item(row)->text());
}

void PhotoPicker::cmdAllDel_Click()
{
    List1->clear();
    clearPreview();
}

void PhotoPicker::List1_Click(int row)
{
    if (chkPrv->isChecked() && row >= 0 && row < List1->count())
        showPicture(photoPaths.at(row));
}

void PhotoPicker::List1_DblClick(int row)
{
    const int count = List1->count();
    if (row < 0 || row >= count)
        return;
    const QSignalBlocker quiet(List1);
    delete List1->takeItem(row);
    for (int i = row; i < count - 1; ++i)
        photoPaths[i] = photoPaths.at(i + 1);
    photoPaths[count - 1].clear();
}

void PhotoPicker::chkPrv_Click()
{
    if (chkPrv->isChecked() && !currentPhoto.isEmpty())
        showPicture(currentPhoto);
    else
        clearPreview();
}

void PhotoPicker::cmdOK_Click()
{
    emit confirmed();
    accept();
}

void PhotoPicker::cmdCancel_Click()
{
    reject();
}

void PhotoPicker::showPicture(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Read at the preview's size: the picture is stretched to it anyway, and a large photo
    // then costs no more memory than a small one.
    if (Image1->width() > 0 && Image1->height() > 0)
        reader.setScaledSize(Image1->size());
    const QImage picture = reader.read();
    if (picture.isNull()) {
        // Not a picture (or a damaged one): the preview says so instead of keeping the last one.
        Image1->clear();
        Image1->setText(u"无法预览"_s);
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(picture));
}

void PhotoPicker::clearPreview()
{
    Image1->clear();
}

} // namespace tnk
