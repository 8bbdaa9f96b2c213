// The tunoka executable: builds the real platform objects and starts with the splash window.
#include "client.h"
#include "paneloader.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/lifetime.h"
#include "platform/machinenumber.h"
#include "platform/networkstate.h"
#include "platform/texteditor.h"
#include "shell/browser/browserwait.h"
#include "shell/browser/fetchbrowser.h"
#include "shell/clientsettings.h"
#include "shell/mainform.h"
#include "shell/splashwindow.h"

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QOpenGLContext>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <memory>

// Qt's own setter of the context that the web engine shares its pictures through (Qt WebEngine
// declares it the same way); it is exported but has no public header.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

// The shared context of the web engine; see main().
QOpenGLContext* shareContext = nullptr;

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

} // namespace

int main(int argc, char* argv[])
{
    // The web engine shares its pictures with the window through a global OpenGL context, which
    // Qt would create with the application object: that loads the whole OpenGL stack before the
    // splash can show. Handing Qt a context that is not created yet keeps it from doing so; the
    // context is created with the main window, while the splash counts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    shareContext = new QOpenGLContext;
    qt_gl_set_global_share_context(shareContext);
    QApplication app(argc, argv);
    qAddPostRoutine(deleteShareContext);
    QCoreApplication::setApplicationName(QStringLiteral("Tunoka"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tunoka"));

    tnk::SystemNetworkState network;
    tnk::SystemMachineNumber machine;
    tnk::QtDialogs dialogs;
    tnk::SystemClipboard clipboard;
    ClientLifetime lifetime;
    tnk::DesktopTextEditor editor;
    tnk::SystemClock clock;
    const tnk::ClientSettings settings = tnk::ClientSettings::compiledIn();
    QNetworkAccessManager network_access;

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataFolder);

    std::unique_ptr<tnk::MainForm> mainForm;
    std::unique_ptr<tnk::Client> client;
    // Building the window starts the web engine (its profile and helper processes), the costly part
    // of the start; it loads no page but blank ones and shows nothing on the screen, so the splash
    // has it done while it counts.
    bool cannotBuild = false;
    auto buildMain = [&] {
        if (mainForm || cannotBuild)
            return !cannotBuild;
        if (!shareContext->isValid()) {
            shareContext->setScreen(QGuiApplication::primaryScreen()); // none when it was made
            shareContext->setFormat(QSurfaceFormat::defaultFormat());
            shareContext->create();
        }
        // The panes' module brings the web engine's libraries, which are mapped only now.
        QString error;
        const tnk::PaneFactory createPane = tnk::loadPaneModule(
            QCoreApplication::applicationDirPath() + u'/' + tnk::paneModuleFileName(), error);
        if (!createPane) {
            cannotBuild = true;
            dialogs.MsgBox(QStringLiteral("无法加载播放窗格：") + error, tnk::Dialogs::Buttons::Ok,
                           QString());
            lifetime.endProgram();
            return false;
        }
        tnk::MainBrowsers browsers;
        browsers.wbSong = std::make_unique<tnk::FetchBrowser>(&network_access);
        browsers.wbPlay = createPane();
        browsers.wbLyric = createPane();
        mainForm = std::make_unique<tnk::MainForm>(
            tnk::ShellPlatform{network, machine, dialogs, lifetime, clipboard}, settings,
            std::move(browsers));
        dialogs.setParent(mainForm.get());
        // A pane's first load starts its share of the engine (its renderer), a tenth of a second
        // or more of the main thread; a blank page has that done now, while the splash counts.
        // The panes are in their places first (moving a view that loads costs as much again). No
        // hook is set yet, and the configuration step navigates both panes before anything reads
        // them.
        mainForm->wbPlay.Navigate(QStringLiteral("about:blank"));
        mainForm->wbLyric.Navigate(QStringLiteral("about:blank"));
        // The first show of a window with panes sets up their drawing (an OpenGL context for each
        // pane and one for the window), the larger part of it. Shown once off the screen now, the
        // window is only mapped at the hand-over.
        mainForm->setAttribute(Qt::WA_DontShowOnScreen);
        mainForm->show();
        mainForm->hide();
        mainForm->setAttribute(Qt::WA_DontShowOnScreen, false);
        return true;
    };
    auto showMain = [&] {
        if (!buildMain())
            return;
        if (!mainForm->load())
            return;
        client = std::make_unique<tnk::Client>(*mainForm, tnk::ClientServices{editor, clock, dataFolder});
        centre(*mainForm);
        mainForm->show();
    };

    auto* splash =
        new tnk::SplashWindow(network, lifetime, std::make_unique<tnk::FetchBrowser>(&network_access),
                              settings.splashPage, showMain);
    splash->setPrepareMain(buildMain);
    centre(*splash);
    splash->show();
    const QPointer<tnk::SplashWindow> splashAlive(splash);
    const int code = app.exec();
    delete splashAlive.data(); // still there when the program ended during the wait for the network
    client.reset();
    mainForm.reset();
    return code;
}
