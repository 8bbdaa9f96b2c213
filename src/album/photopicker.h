#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QFrame;
class QLabel;
class QListView;
class QListWidget;
class QModelIndex;
class QPushButton;
class QTreeView;

namespace tnk {

class Dialogs;

// The picture picker (window `photo`): a drive list, a folder tree and a file list on the left,
// the chosen pictures in the middle, a preview on the right. All chosen pictures come from the
// folder shown: changing the folder empties the chosen list.
//
// Paths are the folder, "/" and the file name, kept exactly as the file system spells them:
// file names here are case-sensitive and may end in blanks, so a trimmed or lower-cased path
// would name another file.
class PhotoPicker : public QDialog
{
    Q_OBJECT
public:
    // Most pictures the chosen list holds.
    static constexpr int PhotoSlots = 501;

    // Opens on `startFolder` (the program's current folder when it is opened from the main window).
    PhotoPicker(Dialogs& dialogs, const QString& startFolder, QWidget* parent = nullptr);
    ~PhotoPicker() override;

    // The full path of each chosen row, at the row's index. Entries past the last row may hold
    // old paths; only indices of existing rows are read.
    QVector<QString> photoPaths = QVector<QString>(PhotoSlots);
    // The full path of the file last clicked in File1; empty at first.
    QString currentPhoto;

    QLabel* Label1;
    QTreeView* Dir1;
    QComboBox* Drive1;
    QListView* File1;
    QComboBox* Combo1;
    QPushButton* cmdAddSel;
    QPushButton* cmdAllSel;
    QPushButton* cmdSelDel;
    QPushButton* cmdAllDel;
    QListWidget* List1;
    QFrame* Picture1;
    QLabel* Image1;
    QCheckBox* chkPrv;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // The folder File1 shows (Dir1's path).
    QString dirPath() const { return m_dirPath; }
    // Dir1's change: File1 shows the folder and the chosen list is emptied. The folder already
    // open is no change. A folder that cannot be read is refused with a message; false then, and
    // nothing changes.
    bool setDirPath(const QString& folder);
    // File1's pattern: one or more wildcards separated by ";".
    QString pattern() const { return m_pattern; }
    void setPattern(const QString& pattern);

    // The file of the current folder in File1, as a model index of File1 (invalid when absent).
    QModelIndex fileIndex(const QString& fileName) const;
    // File1's files in list order. The folder is read and sorted in the background: right after a
    // folder change the list may still be incomplete.
    QStringList fileNames() const;
    // The folder, a "/" unless it already ends in one, and the name.
    QString fullPath(const QString& fileName) const;
    // The chosen pictures' paths, in row order.
    QStringList chosenPaths() const;
    // Whether the preview shows a picture.
    bool previewShown() const;

    // The handlers of the controls, callable as the controls call them.
    void Drive1_Change(int index); // the drive already chosen changes nothing
    void Combo1_Click(int index);
    void File1_Click(const QString& fileName);
    void File1_DblClick(const QString& fileName);
    void cmdAddSel_Click();
    void cmdAllSel_Click();
    void cmdSelDel_Click();
    void cmdAllDel_Click();
    void List1_Click(int row);
    void List1_DblClick(int row);
    void chkPrv_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    // The message shown when the chosen list is full.
    static QString fullListMessage();

signals:
    // cmdOK was pressed; emitted before the picker closes, while chosenPaths() still answers.
    void confirmed();

private:
    void createControls();
    void createFolderControls();
    void createFileControls();
    void createMoveButtons();
    void createChosenControls();
    void fillDrives();
    void selectDriveOf(const QString& folder);
    // Adds a row for a file of the current folder; false (and nothing added) when the list is full.
    bool addChosen(const QString& fileName);
    void showPicture(const QString& path);
    void clearPreview();

    Dialogs& m_dialogs;
    QFileSystemModel* m_dirs;
    QFileSystemModel* m_files;
    QString m_dirPath;
    QString m_pattern;
};

} // namespace tnk
