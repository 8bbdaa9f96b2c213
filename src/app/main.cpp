// The tunoka executable: builds the real platform objects and starts with the splash window.
#include "browser/browserwait.h"
#include "browser/fetchbrowser.h"
#include "client.h"
#include "instance.h"
#include "panedrawing.h"
#include "paneloader.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/lifetime.h"
#include "platform/machinenumber.h"
#include "platform/networkstate.h"
#include "platform/texteditor.h"
#include "shell/appidentity.h"
#include "shell/clientsettings.h"
#include "shell/mainform.h"
#include "shell/splashwindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <memory>
#include <utility>

// Qt's own setter of the context that the web engine shares its pictures through (Qt WebEngine
// declares it the same way); it is exported but has no public header.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

// Off unless asked for (QT_LOGGING_RULES="tnk.app.info=true"): what a list file named on
// a command line left in the list.
Q_LOGGING_CATEGORY(lcListFile, "tnk.app", QtWarningMsg)

namespace {

// The shared context of the web engine; see main(). Made only when the panes draw through OpenGL.
QOpenGLContext* shareContext = nullptr;
bool panesUseOpenGL = true;

// Runs as the application object goes: after the web engine has shut down (it registers its own
// such routine when it starts, later than this one, and they run last in, first out) and while the
// display is still open, where Qt deletes a shared context it made itself.
void deleteShareContext()
{
    qt_gl_set_global_share_context(nullptr);
    delete shareContext;
    shareContext = nullptr;
}

// Ending the program also lets every wait for a page return, so that nested handlers unwind.
class ClientLifetime : public tnk::AppLifetime
{
public:
    void endProgram() override
    {
        tnk::abandonWaits();
        tnk::AppLifetime::endProgram();
    }
};

void centre(QWidget& window)
{
    const QRect screen = window.screen()->availableGeometry();
    window.move(screen.center() - window.frameGeometry().center() + window.pos());
}

// The real platform objects and the main window, built while the splash counts and shown when
// it hands over.
class ClientStart
{
public:
    ClientStart()
        : m_settings(tnk::ClientSettings::compiledIn()),
          m_dataFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
    {
        QDir().mkpath(m_dataFolder);
    }

    ~ClientStart()
    {
        m_client.reset();
        m_mainForm.reset();
    }

    // Shows the splash, which owns itself; it calls back buildMain while it counts and showMain
    // when it is done.
    QPointer<tnk::SplashWindow> startSplash()
    {
        auto* splash = new tnk::SplashWindow(
            m_network, m_lifetime, std::make_unique<tnk::FetchBrowser>(&m_pageTransport),
            m_settings.splashPage, [this] { showMain(); }, [this] { buildMain(); });
        centre(*splash);
        splash->show();
        return splash;
    }

    // Loads `path` as the open button does with that file chosen, once the main window is up.
    void openWhenShown(const QString& path)
    {
        m_pendingFile = path;
        openPendingFile();
    }

private:
    // Building the window starts the web engine (its profile and helper processes), the costly
    // part of the start; it loads no page but blank ones and shows nothing on the screen, so the
    // splash has it done while it counts.
    bool buildMain()
    {
        if (m_mainForm || m_cannotBuild)
            return !m_cannotBuild;
        if (panesUseOpenGL && !shareContext->isValid()) {
            shareContext->setScreen(QGuiApplication::primaryScreen()); // none when it was made
            shareContext->setFormat(QSurfaceFormat::defaultFormat());
            shareContext->create();
        }
        // The panes' module brings the web engine's libraries, which are mapped only now.
        QString error;
        const tnk::PaneFactory createPane =
            tnk::loadPaneModule(tnk::paneModulePath(QCoreApplication::applicationDirPath()), error);
        if (!createPane) {
            m_cannotBuild = true;
            m_dialogs.MsgBox(QStringLiteral("无法加载播放窗格：") + error, tnk::Dialogs::Buttons::Ok,
                             QString());
            m_lifetime.endProgram();
            return false;
        }
        tnk::MainBrowsers browsers;
        browsers.wbSong = std::make_unique<tnk::FetchBrowser>(&m_pageTransport);
        browsers.wbPlay = createPane();
        browsers.wbLyric = createPane();
        m_mainForm = std::make_unique<tnk::MainForm>(
            tnk::ShellPlatform{m_network, m_machine, m_dialogs, m_lifetime, m_clipboard}, m_settings,
            std::move(browsers));
        m_dialogs.setParent(m_mainForm.get());
        // Its answer comes in while the panes warm up; the hand-over's load then only reads it.
        m_mainForm->requestConfigurationAhead();
        warmUpPanes();
        return true;
    }

    void warmUpPanes()
    {
        // A pane's first load starts its share of the engine (its renderer), a tenth of a second
        // or more of the main thread; a blank page has that done now, while the splash counts.
        // The panes are in their places first (moving a view that loads costs as much again). No
        // hook is set yet, and the configuration step navigates both panes before anything reads
        // them.
        m_mainForm->wbPlay.Navigate(QStringLiteral("about:blank"));
        m_mainForm->wbLyric.Navigate(QStringLiteral("about:blank"));
        // The first show of a window with panes sets up their drawing (an OpenGL context for each
        // pane and one for the window), the larger part of it. Shown once off the screen now, the
        // window is only mapped at the hand-over.
        m_mainForm->setAttribute(Qt::WA_DontShowOnScreen);
        m_mainForm->show();
        m_mainForm->hide();
        m_mainForm->setAttribute(Qt::WA_DontShowOnScreen, false);
    }

    void showMain()
    {
        if (!buildMain())
            return;
        if (!m_mainForm->load())
            return;
        m_client = std::make_unique<tnk::Client>(
            *m_mainForm, tnk::ClientServices{m_editor, m_clock, m_dataFolder, QDBusConnection::sessionBus()});
        centre(*m_mainForm);
        m_mainForm->show();
        openPendingFile();
    }

    void openPendingFile()
    {
        if (m_pendingFile.isEmpty() || !m_client)
            return;
        // The open button cannot be pressed while a dialog is up; neither is the file loaded then.
        if (QApplication::activeModalWidget()) {
            QTimer::singleShot(250, m_mainForm.get(), [this] { openPendingFile(); });
            return;
        }
        const QString path = std::exchange(m_pendingFile, QString());
        m_mainForm->raise();
        m_mainForm->activateWindow();
        m_client->lists.openListFile(path);
        const tnk::SongList& songs = m_client->songs;
        qCInfo(lcListFile).noquote() << "list file" << path << "rows" << songs.count() << "first"
                                     << (songs.count() > 0 ? songs.title(0) : QString());
    }

    tnk::SystemNetworkState m_network;
    tnk::SystemMachineNumber m_machine;
    tnk::QtDialogs m_dialogs;
    tnk::SystemClipboard m_clipboard;
    ClientLifetime m_lifetime;
    tnk::DesktopTextEditor m_editor;
    tnk::SystemClock m_clock;
    const tnk::ClientSettings m_settings;
    tnk::PageTransport m_pageTransport; // shared by the hidden browsers, as its connections are
    const QString m_dataFolder;
    std::unique_ptr<tnk::MainForm> m_mainForm;
    std::unique_ptr<tnk::Client> m_client;
    bool m_cannotBuild = false;
    QString m_pendingFile; // a list file to load once the main window is up
};

} // namespace

int main(int argc, char* argv[])
{
    // The web engine shares its pictures with the window through a global OpenGL context, which
    // Qt would create with the application object: that loads the whole OpenGL stack before the
    // splash can show. Handing Qt a context that is not created yet keeps it from doing so; the
    // context is created with the main window, while the splash counts, unless the panes need none.
    panesUseOpenGL = tnk::preparePaneDrawing();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    shareContext = new QOpenGLContext;
    qt_gl_set_global_share_context(shareContext);
    QApplication app(argc, argv);
    qAddPostRoutine(deleteShareContext);
    tnk::nameApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("net.tunoka.Tunoka"));
    QIcon icon; // the splash's and the main window's
    for (const int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tunoka-%1.png").arg(size));
    QGuiApplication::setWindowIcon(icon);

    ClientStart start;
    // A list file for a client that runs already goes to it; this start then ends.
    const QString listFile = tnk::listFileArgument(QCoreApplication::arguments());
    tnk::InstanceHandoff handoff(tnk::InstanceHandoff::userServerName());
    if (!listFile.isEmpty() && handoff.handOver(listFile))
        return 0;
    handoff.listen();
    QObject::connect(&handoff, &tnk::InstanceHandoff::fileReceived, &app,
                     [&start](const QString& path) { start.openWhenShown(path); });
    if (!listFile.isEmpty())
        start.openWhenShown(listFile);
    const QPointer<tnk::SplashWindow> splash = start.startSplash();
    const int code = app.exec();
    delete splash.data(); // still there when the program ended during the wait for the network
    return code;
}
