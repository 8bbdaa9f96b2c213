#pragma once

#include "clientsettings.h"
#include "configloader.h"
#include "mainstate.h"
#include "marquee.h"
#include "netcheck.h"
#include "serviceaddresses.h"

#include <QTimer>
#include <QWidget>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace tnk {

class Browser;
class Clipboard;
class Dialogs;
class Lifetime;
class MachineNumber;
class NetworkState;

// The operating-system pieces the main window works with.
struct ShellPlatform
{
    const NetworkState& network;
    const MachineNumber& machine;
    Dialogs& dialogs;
    Lifetime& lifetime;
    Clipboard& clipboard;
};

// The three browsers of the main window: the hidden one and the two panes.
struct MainBrowsers
{
    std::unique_ptr<Browser> wbSong;
    std::unique_ptr<Browser> wbPlay;
    std::unique_ptr<Browser> wbLyric;
};

// The client's working window: its controls, named as the rest of the client knows them, and the
// state the subsystems share. Behaviour lives in the subsystems; this class wires them.
class MainForm : public QWidget
{
    Q_OBJECT
    MainBrowsers m_browsers; // first: the references below point into it

public:
    MainForm(ShellPlatform platform, ClientSettings settings, MainBrowsers browsers,
             QWidget* parent = nullptr);
    ~MainForm() override;

    // The window's load. Returns false when the program was ended during it (bad configuration).
    bool load();
    // Sends the configuration request that load() makes, ahead of it, so that its answer is in
    // by the time load() asks (the program calls this while the splash counts).
    void requestConfigurationAhead();

    // One tick of the caption marquee (Timer1).
    void marqueeTick();

    // Shared state and services.
    MainState state;
    // The window's outer size in twips, as the layout sets it (the window's own unit).
    int formWidthTwips = 10440;
    int formHeightTwips = 8490;
    // Gives the window an outer size in twips, keeping the two values above in step with it.
    void setFormSize(int widthTwips, int heightTwips);
    const ClientSettings settings;
    const ServiceAddresses addresses;
    ShellPlatform platform;
    NetCheck net;

    // Browsers.
    Browser& wbSong;
    Browser& wbPlay;
    Browser& wbLyric;

    // Controls, by container.
    QComboBox* txtLyricKey;
    QFrame* Frame2;
    QPushButton* cmdManualURL;
    QLineEdit* txtLblPlaying;
    QWidget* Frame1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* lblPlaying;
    QLabel* Label3;
    QTimer Timer1;
    QWidget* picWbPlay;
    QToolButton* chkMov;
    QWidget* frm3Btn;
    QToolButton* chkWidHei;
    QToolButton* chkZoomHeight;
    QToolButton* chkZoomWidth;
    QToolButton* chkLeftTop;
    QWidget* picLyric;
    QToolButton* cmdREG;
    QPushButton* cmdRefreshLyric;
    QWidget* frmBtns;
    QLineEdit* txtInfo;
    QWidget* picBtnBar;
    QPushButton* cmdPlay;
    QPushButton* cmdCRC;
    QPushButton* cmdSearchLyric;
    QPushButton* cmdCollect;
    QPushButton* cmdDown;
    QPushButton* cmdMod;
    QPushButton* cmdKill;
    QPushButton* cmdFindUrl;
    QToolButton* chkPlayAtOnce;
    QListWidget* List1;
    QComboBox* txtSN;
    QLineEdit* txtPgNum;
    QPushButton* cmdGO;
    QToolButton* chkLockLyric;
    QToolButton* cmdHistory;
    QToolButton* cmdSaveMusicList;
    QToolButton* cmdLoadMusicList;
    QComboBox* cmbFormat;
    QPushButton* Command1;
    QComboBox* cmbCRC;
    QLabel* imgGLyr;
    QLabel* imgRLyr;
    QLabel* imgGSpk;
    QLabel* imgRSpk;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createPlayerPane();
    void createLyricPane();
    void createSearchBar();
    void createCommandBar();
    void createStatusLines();
    void createPictures();
    void connectHandlers();
    void cmdREG_Click();
    // The machine number the service knows this client by.
    QString machineId() const;

    ConfigLoader m_configLoader;
    MarqueeState m_marquee;
};

// Converts the designed twips into pixels.
constexpr int twipsToPixels(int twips)
{
    return twips / 15;
}

} // namespace tnk
