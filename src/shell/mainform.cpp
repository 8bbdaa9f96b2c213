/*
 * Builds the client's main window. The constructor lays out every control in twips, converted to
 * pixels by dividing by 15. It puts the player and lyric browsers into container widgets and wires
 * the marquee timer and the lyric reset button. load() then shrinks the window to its working
 * size, moves the hidden song browser out of view, and fetches the service configuration through
 * ConfigLoader before filling in captions, list and options. requestConfigurationAhead() may run
 * before load() with the same machine number. closeEvent sends an exit notice, asks for
 * confirmation, and waits briefly for the notice before ending the program.
 */
#include "mainform.h"

#include "browser/browser.h"
#include "pictures.h"
#include "platform/dialogs.h"
#include "platform/lifetime.h"
#include "platform/machinenumber.h"
#include "repaintpacer.h"
#include "rowsizecache.h"
#include "widgetbuild.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tnk {

using build::button;
using build::make;
using build::place;

namespace {

// These are the outer size load() gives the window. 8945 twips is 596 px, less the 8 px frame, for
// a 588 px inner width. 9000 twips is 600 px, less 31, for 569 px.
constexpr int FormWidthTwips = 8945;
constexpr int FormHeightTwips = 9000;
// The window's frame around its inner area, as the designed outer size includes it.
constexpr int FrameWidth = 8;
constexpr int FrameHeight = 31;
// Given to wbLyric.setHeight as is, so it counts in pixels, unlike the twips values around it.
constexpr int LyricPaneHeight = 510;
// Text colour of the search result list.
const QColor GrayText(0x80, 0x80, 0x80);

// Sets only the position. The label's size comes from adjustSize in label(). For example, 750
// twips becomes 50 px.
void placeAt(QWidget* w, int left, int top)
{
    w->move(twipsToPixels(left), twipsToPixels(top));
}

// A check box drawn as a button: a checkable tool button showing a picture.
QToolButton* pictureCheck(QWidget* parent, const char* name, const QString& tip)
{
    // The caller sets the icon afterwards. With autoRaise off, the button frame is drawn even when
    // the mouse is not over it.
    auto* b = make<QToolButton>(parent, name);
    b->setCheckable(true);
    b->setToolTip(tip);
    b->setAutoRaise(false);
    return b;
}

QToolButton* pictureButton(QWidget* parent, const char* name, const QPixmap& picture, const QString& tip)
{
    // The icon size is taken from the picture, so it is shown at its own size rather than the
    // style's default icon size.
    auto* b = make<QToolButton>(parent, name);
    b->setIcon(picture);
    b->setIconSize(picture.size());
    b->setToolTip(tip);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption)
{
    // The background is translucent so the container shows through, and adjustSize fits the label
    // to its caption. Captions changed later need another adjustSize, as load() does.
    auto* l = make<QLabel>(parent, name);
    l->setText(caption);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->adjustSize();
    return l;
}

// The browser's widget, when it has one, is reparented before the geometry is set, so the
// coordinates count from the container's corner. A browser without a widget only gets its geometry
// values.
void placePane(Browser& browser, QWidget* container, int left, int top, int width, int height)
{
    if (QWidget* w = browser.widget())
        w->setParent(container);
    browser.setLeft(twipsToPixels(left));
    browser.setTop(twipsToPixels(top));
    browser.setWidth(twipsToPixels(width));
    browser.setHeight(twipsToPixels(height));
}

} // namespace

// Members are initialized in declaration order. The browser references and net use m_browsers,
// which is declared first. addresses is built from settings.serviceBase, so settings must stay
// declared before addresses.
MainForm::MainForm(ShellPlatform platform_, ClientSettings settings_, MainBrowsers browsers, QWidget* parent)
    : QWidget(parent), m_browsers(std::move(browsers)), settings(std::move(settings_)),
      addresses(settings.serviceBase), platform(platform_),
      net(platform.network, platform.dialogs, *m_browsers.wbLyric, *m_browsers.wbPlay),
      wbSong(*m_browsers.wbSong), wbPlay(*m_browsers.wbPlay), wbLyric(*m_browsers.wbLyric),
      m_configLoader({wbSong, wbPlay, wbLyric}, addresses, net, platform.dialogs, platform.lifetime)
{
    setObjectName(u"frmMain"_s);
    setWindowTitle(u"Tunoka"_s);
    setWindowIcon(pictures::windowIcon());
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    new RepaintPacer(*this);
    // 10440 twips is 696 px, less 8, for 688 px; 8490 twips is 566 px, less 31, for 535 px. This
    // matches the formWidthTwips and formHeightTwips defaults until load() changes the size.
    resize(twipsToPixels(10440) - FrameWidth, twipsToPixels(8490) - FrameHeight);

    txtLyricKey = make<QComboBox>(this, "txtLyricKey");
    txtLyricKey->setEditable(true);
    txtLyricKey->setInsertPolicy(QComboBox::NoInsert);
    place(txtLyricKey, 4980, 15, 3435, 300);
    txtLyricKey->setToolTip(u"输入或选择歌手或歌曲的名字"_s);

    // The song browser gets only a geometry here and, unlike the two panes, is not reparented into
    // a container.
    wbSong.setLeft(twipsToPixels(4380));
    wbSong.setTop(twipsToPixels(3690));
    wbSong.setWidth(twipsToPixels(5670));
    wbSong.setHeight(twipsToPixels(4230));

    // Order matters: createCommandBar puts its bar inside frmBtns, which createSearchBar makes.
    createStatusLines();
    createPlayerPane();
    createLyricPane();
    createSearchBar();
    createCommandBar();
    createPictures();
    // picLyric starts at x 296 px and spans txtLyricKey's place at x 332 px, so the combo box must
    // be raised after the pane exists.
    txtLyricKey->raise(); // it stands over the lyric pane's top edge

    // The first tick comes after 3 s. marqueeTick drops the interval to 200 ms once a caption
    // starts scrolling.
    Timer1.setInterval(3000);
    Timer1.start();
    connectHandlers();
}

MainForm::~MainForm() = default;

void MainForm::createStatusLines()
{
    Frame2 = make<QFrame>(this, "Frame2");
    Frame2->setFrameShape(QFrame::StyledPanel);
    place(Frame2, 0, 7500, 8805, 495);
    // The manual address bar starts hidden.
    Frame2->hide();
    cmdManualURL = button(Frame2, "cmdManualURL", u"播放此地址"_s, QString());
    place(cmdManualURL, 7410, 120, 1305, 315);
    txtLblPlaying = make<QLineEdit>(Frame2, "txtLblPlaying");
    place(txtLblPlaying, 60, 150, 7335, 255);
    // The hint shows an example web address built from the home page plus a local file path.
    txtLblPlaying->setText(u"在此输入你的歌曲地址,如:"_s % settings.homePageUrl % u"music/demo.mp3"_s %
                           u"或c:\\music.mp3"_s);

    Frame1 = make<QWidget>(this, "Frame1");
    place(Frame1, 60, 8040, 8775, 435);
    Label1 = label(Frame1, "Label1", u"正在播放"_s);
    placeAt(Label1, 0, 210);
    Label1->setToolTip(u"双击复制歌曲路径到剪贴板"_s);
    // Only the two top-line labels show at first. Label2 and lblPlaying start with the home page
    // address, and load() sets and re-fits them again.
    Label1->hide();
    Label2 = label(Frame1, "Label2", settings.homePageUrl);
    placeAt(Label2, 750, 0);
    lblPlaying = label(Frame1, "lblPlaying", settings.homePageUrl);
    placeAt(lblPlaying, 750, 210);
    lblPlaying->setToolTip(u"双击弹出播放本地歌曲窗口"_s);
    lblPlaying->hide();
    Label3 = label(Frame1, "Label3", u"当前选择"_s);
    placeAt(Label3, 0, 0);
}

void MainForm::createPlayerPane()
{
    picWbPlay = make<QWidget>(this, "picWbPlay");
    place(picWbPlay, 60, 30, 4305, 3585);
    // The pane starts 2 px left of and above the container (-30 twips) and is 288 px wide inside
    // the 287 px container.
    placePane(wbPlay, picWbPlay, -30, -30, 4320, 3600);

    chkMov = pictureCheck(picWbPlay, "chkMov", u"当前的RM或WMF可能是视频节目，按下此键放大播放窗口欣赏"_s);
    place(chkMov, 3300, 0, 195, 180);
    chkMov->setIcon(pictures::smallButton(QColor(90, 150, 210)));
    // The video switch starts pressed.
    chkMov->setChecked(true);

    frm3Btn = make<QWidget>(picWbPlay, "frm3Btn");
    place(frm3Btn, 3480, 0, 1500, 195);
    chkWidHei = pictureCheck(frm3Btn, "chkWidHei", u"窗口高度设置"_s);
    place(chkWidHei, 0, 0, 195, 180);
    chkZoomHeight = pictureCheck(frm3Btn, "chkZoomHeight", u"窗口高度设置"_s);
    place(chkZoomHeight, 210, 0, 195, 180);
    chkZoomWidth = pictureCheck(frm3Btn, "chkZoomWidth", u"窗口宽度设置"_s);
    place(chkZoomWidth, 390, 0, 195, 180);
    chkLeftTop = pictureCheck(frm3Btn, "chkLeftTop", u"窗口置顶及置窗口于右上角"_s);
    place(chkLeftTop, 570, 0, 195, 180);
    for (QToolButton* b : {chkWidHei, chkZoomHeight, chkZoomWidth, chkLeftTop})
        b->setIcon(pictures::smallButton(QColor(150, 170, 200)));
    // Raised so these buttons stand over the browser widget that shares their container.
    chkMov->raise();
    frm3Btn->raise();
}

void MainForm::createLyricPane()
{
    picLyric = make<QWidget>(this, "picLyric");
    // The top of -30 twips puts the pane 2 px above the window's inner area.
    place(picLyric, 4440, -30, 4305, 8235);
    cmdREG = pictureButton(picLyric, "cmdREG", pictures::resetLyric(), u"重置歌词窗口"_s);
    place(cmdREG, 3990, 30, 315, 315);
    cmdRefreshLyric = button(picLyric, "cmdRefreshLyric", u"搜词"_s, u"刷新歌词"_s);
    place(cmdRefreshLyric, 30, 60, 495, 300);
    // The pane is 304 px wide inside a 287 px container, so the container clips its right part.
    // load() later sets its height to 510 px.
    placePane(wbLyric, picLyric, 0, 360, 4560, 7350);
}

void MainForm::createSearchBar()
{
    frmBtns = make<QWidget>(this, "frmBtns");
    place(frmBtns, 30, 3660, 4335, 4335);

    List1 = make<QListWidget>(frmBtns, "List1");
    place(List1, 0, 690, 4290, 3630);
    QPalette listPalette = List1->palette();
    listPalette.setColor(QPalette::Text, GrayText);
    List1->setPalette(listPalette);
    List1->setToolTip(u"快捷键:C=收藏，D=下载"_s);
    new RowSizeCache(*List1); // a search adds rows a page at a time

    txtInfo = make<QLineEdit>(frmBtns, "txtInfo");
    // Starts hidden. load() moves it onto cmdHistory's position.
    place(txtInfo, 30, 690, 3555, 255);
    txtInfo->setText(u"search"_s);
    txtInfo->hide();

    chkPlayAtOnce = pictureCheck(frmBtns, "chkPlayAtOnce", u"搜索后不立即播放"_s);
    place(chkPlayAtOnce, 3600, 0, 345, 270);
    chkPlayAtOnce->setIcon(pictures::speakerOff());
    txtSN = make<QComboBox>(frmBtns, "txtSN");
    txtSN->setEditable(true);
    txtSN->setInsertPolicy(QComboBox::NoInsert); // the search adds keywords itself
    place(txtSN, 600, 330, 2985, 300);
    txtSN->setToolTip(u"输入或选择歌手或歌曲的名字"_s);
    txtPgNum = make<QLineEdit>(frmBtns, "txtPgNum");
    place(txtPgNum, 0, 345, 285, 285);
    // load() replaces this with "1".
    txtPgNum->setText(u"2"_s);
    txtPgNum->setToolTip(u"搜索深度1-20,默认1"_s);
    cmdGO = button(frmBtns, "cmdGO", u"搜"_s, u"在右边文本框内输入歌曲名或歌手名后按此键搜寻！"_s);
    place(cmdGO, 270, 330, 345, 285);
    chkLockLyric = pictureCheck(frmBtns, "chkLockLyric", u"当前状态:不搜索歌词"_s);
    place(chkLockLyric, 3960, 0, 345, 270);
    chkLockLyric->setIcon(pictures::lyricOff());
    cmdHistory = pictureButton(frmBtns, "cmdHistory", pictures::history(), u"返回最后一次搜寻历史"_s);
    place(cmdHistory, 0, 0, 345, 315);
    cmdSaveMusicList =
        pictureButton(frmBtns, "cmdSaveMusicList", pictures::saveList(), u"保存搜索记录文件"_s);
    place(cmdSaveMusicList, 330, 0, 345, 315);
    cmdLoadMusicList =
        pictureButton(frmBtns, "cmdLoadMusicList", pictures::openList(), u"打开搜索记录文件"_s);
    place(cmdLoadMusicList, 660, 0, 345, 315);
    cmbFormat = make<QComboBox>(frmBtns, "cmbFormat");
    place(cmbFormat, 3570, 330, 735, 300);
    // The first entry stands for every format; the rest are file extensions.
    cmbFormat->addItems({u"全部"_s, u".mp3"_s, u".rm"_s, u".swf"_s, u".wma"_s, u".wmv"_s, u".asf"_s,
                         u".ram"_s, u".mpg"_s, u".mpeg"_s});
    cmbFormat->setCurrentText(u"全部"_s);
    cmbFormat->setToolTip(u"文件格式"_s);
    Command1 = button(frmBtns, "Command1", u"Command1"_s, QString());
    place(Command1, 1410, 0, 975, 255);
    Command1->hide();
    cmbCRC = make<QComboBox>(frmBtns, "cmbCRC");
    cmbCRC->setEditable(true);
    cmbCRC->setInsertPolicy(QComboBox::NoInsert);
    place(cmbCRC, 3060, 0, 525, 300);
    // The list is empty at this point, so only the edit text is set. load() fills the list and
    // sets "0" again.
    cmbCRC->setCurrentText(u"0"_s);
    cmbCRC->setToolTip(u"歌曲地址校验数量开关。选中0不校验。"_s);
}

void MainForm::createCommandBar()
{
    picBtnBar = make<QWidget>(frmBtns, "picBtnBar");
    // The command bar starts hidden inside frmBtns. Its buttons are stacked at steps of about 262
    // twips (about 17 px).
    place(picBtnBar, 1530, 960, 705, 2145);
    picBtnBar->hide();
    cmdPlay = button(picBtnBar, "cmdPlay", u"播放"_s, u"建议双击歌曲名播放"_s);
    place(cmdPlay, 30, 30, 675, 255);
    cmdCRC = button(picBtnBar, "cmdCRC", u"校验"_s, u"手动校验歌曲地址有效与否，无效地址将会自动被删除。"_s);
    place(cmdCRC, 30, 292, 675, 255);
    cmdSearchLyric = button(picBtnBar, "cmdSearchLyric", u"搜词"_s, u"搜索选中歌曲的歌词"_s);
    place(cmdSearchLyric, 30, 554, 675, 255);
    cmdCollect = button(picBtnBar, "cmdCollect", u"收藏"_s, u"如果这首歌可以在线播放，建议按此收藏！"_s);
    place(cmdCollect, 30, 816, 675, 255);
    cmdDown = button(picBtnBar, "cmdDown", u"下载"_s, u"按这里可以直接将MP3音乐下载到您的MP3机里！"_s);
    place(cmdDown, 30, 1078, 675, 255);
    cmdMod = button(picBtnBar, "cmdMod", u"修改"_s, u"修改歌名"_s);
    place(cmdMod, 30, 1340, 675, 255);
    cmdKill = button(picBtnBar, "cmdKill", u"删除"_s, u"删除歌名"_s);
    place(cmdKill, 30, 1605, 675, 255);
    cmdFindUrl = button(picBtnBar, "cmdFindUrl", u"定位"_s, u"选中正在播放的歌曲"_s);
    place(cmdFindUrl, 0, 1860, 675, 255);
}

void MainForm::createPictures()
{
    // The pictures the two switches take on; they stand right of the panes, out of the inner area.
    imgGLyr = make<QLabel>(this, "imgGLyr");
    imgGLyr->setPixmap(pictures::lyricOn());
    imgRLyr = make<QLabel>(this, "imgRLyr");
    imgRLyr->setPixmap(pictures::lyricOff());
    imgGSpk = make<QLabel>(this, "imgGSpk");
    imgGSpk->setPixmap(pictures::speakerOn());
    imgRSpk = make<QLabel>(this, "imgRSpk");
    imgRSpk->setPixmap(pictures::speakerOff());
    int top = 0;
    // Each picture is 24 x 18 px, placed 20 px below the last at x 593 px (8900 twips). Only the
    // lyric-on picture stays visible.
    for (QLabel* img : {imgGLyr, imgRLyr, imgGSpk, imgRSpk}) {
        img->setGeometry(twipsToPixels(8900), top, 24, 18);
        top += 20;
    }
    imgRLyr->hide();
    imgGSpk->hide();
    imgRSpk->hide();
}

void MainForm::connectHandlers()
{
    // Only the timer and the reset button are connected here.
    connect(&Timer1, &QTimer::timeout, this, &MainForm::marqueeTick);
    connect(cmdREG, &QToolButton::clicked, this, &MainForm::cmdREG_Click);
}

bool MainForm::load()
{
    // Kept in step with the resize below, as setFormSize does.
    formWidthTwips = FormWidthTwips;
    formHeightTwips = FormHeightTwips;
    resize(twipsToPixels(FormWidthTwips) - FrameWidth, twipsToPixels(FormHeightTwips) - FrameHeight);
    // The height is in pixels; see LyricPaneHeight.
    wbLyric.setHeight(LyricPaneHeight);
    txtPgNum->setText(u"1"_s);
    // Both values come to -178900, well outside the window, so the song browser loads pages out of
    // view.
    wbSong.setTop(-20.0 * FormWidthTwips);
    wbSong.setLeft(-20.0 * FormWidthTwips);
    txtInfo->move(cmdHistory->pos());
    // Must be set before checkReg, which sends it to the service. requestConfigurationAhead
    // computes the same value through machineId().
    state.myID = machineId();

    // Starts from the box's own text, so the box stays as it was when the answer names no default
    // keyword.
    QString searchBoxText = txtSN->currentText();
    // On false the program is already ending, and the rest of the window is left as the
    // constructor built it.
    if (!m_configLoader.checkReg(state.myID, state.config, txtLyricKey->currentText(), searchBoxText))
        return false;
    txtSN->setCurrentText(searchBoxText);

    // Song address 0 belongs to the welcome row inserted at list row 0.
    state.arrSongUrl[0] = settings.homePageUrl;
    List1->insertItem(0, u"1.Tunoka欢迎您！请点击上面的\"搜歌\"按钮"_s);
    List1->move(0, List1->y());
    // Lines the search area up with the player pane's left edge: 60 twips, 4 px.
    frmBtns->move(picWbPlay->x(), frmBtns->y());
    Label2->setText(settings.homePageUrl);
    Label2->adjustSize();
    lblPlaying->setText(settings.homePageUrl);
    lblPlaying->adjustSize();
    // The lyric keyword copies the search box, which may now hold the configured default keyword.
    txtLyricKey->setCurrentText(txtSN->currentText());
    // At 50 x 12 px, the four 13 x 12 px buttons at x 0, 14, 26 and 38 px still show, and the last
    // loses one pixel.
    frm3Btn->resize(50, 12);
    setWindowTitle(u"ID:"_s % state.myID % u" Tunoka "_s % ClientVersion() % u" Corvane("_s %
                   settings.makerDomain % u")出品"_s);
    // The lyric container is filled with the window's own background colour.
    picLyric->setAutoFillBackground(true);
    QPalette lyricPalette = picLyric->palette();
    lyricPalette.setColor(QPalette::Window, palette().color(QPalette::Window));
    picLyric->setPalette(lyricPalette);
    // These are the check counts offered. The selection is reset to "0" after refilling.
    const QStringList checkCounts = u"0,3,5,10,15,20,25,30"_s.split(u',');
    cmbCRC->clear();
    cmbCRC->addItems(checkCounts);
    cmbCRC->setCurrentText(u"0"_s);
    return true;
}

void MainForm::requestConfigurationAhead()
{
    m_configLoader.expectCheckReg(machineId());
}

QString MainForm::machineId() const
{
    // The volume serial number of drive C, written in decimal.
    return QString::number(platform.machine.GetVolumeSerial(u"C"_s));
}

void MainForm::setFormSize(int widthTwips, int heightTwips)
{
    // Stored in twips. The resize subtracts the frame the same way as the constructor and load().
    formWidthTwips = widthTwips;
    formHeightTwips = heightTwips;
    resize(twipsToPixels(widthTwips) - FrameWidth, twipsToPixels(heightTwips) - FrameHeight);
}

void MainForm::cmdREG_Click()
{
    // Reloads the lyric pane's start page, the same address checkReg opens at start-up.
    wbLyric.Navigate(addresses.lyricStart());
}

void MainForm::marqueeTick()
{
    // When marqueeStep gives no caption, both the caption and the interval stay as they are.
    if (const auto caption = marqueeStep(m_marquee, state.nowPlayingTitle)) {
        Timer1.setInterval(200);
        setWindowTitle(*caption);
    }
}

void MainForm::closeEvent(QCloseEvent* event)
{
    // The exit notice is sent before the question, so it goes out even when the user answers No.
    net.chkNet();
    wbSong.Navigate(addresses.exitNotice(state.myID));
    const auto answer = platform.dialogs.MsgBox(u"谢谢您使用Tunoka，您确定要退出Tunoka吗?"_s,
                                                Dialogs::Buttons::YesNo, u"Tunoka 退出"_s);
    if (answer != Dialogs::Answer::Yes) {
        event->ignore();
        return;
    }
    // Give the exit notice a moment to leave before the process goes; its answer is never read.
    if (wbSong.ReadyState() != Browser::ReadyComplete) {
        // The local loop ends on whichever comes first: the page finishing or one second passing.
        QEventLoop wait;
        connect(&wbSong, &Browser::loadFinished, &wait, &QEventLoop::quit);
        QTimer::singleShot(1000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    event->accept();
    // Called only after the close has been accepted.
    platform.lifetime.endProgram();
}

} // namespace tnk
