// The tunoka executable: builds the real platform objects and starts with the splash window.
#include "client.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/lifetime.h"
#include "platform/machinenumber.h"
#include "platform/networkstate.h"
#include "platform/texteditor.h"
#include "shell/browser/browserwait.h"
#include "shell/browser/fetchbrowser.h"
#include "shell/browser/pagebrowser.h"
#include "shell/clientsettings.h"
#include "shell/mainform.h"
#include "shell/splashwindow.h"

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <memory>

namespace {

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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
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
    auto showMain = [&] {
        tnk::MainBrowsers browsers;
        browsers.wbSong = std::make_unique<tnk::FetchBrowser>(&network_access);
        browsers.wbPlay = std::make_unique<tnk::PageBrowser>();
        browsers.wbLyric = std::make_unique<tnk::PageBrowser>();
        mainForm = std::make_unique<tnk::MainForm>(
            tnk::ShellPlatform{network, machine, dialogs, lifetime, clipboard}, settings,
            std::move(browsers));
        dialogs.setParent(mainForm.get());
        if (!mainForm->load())
            return;
        client = std::make_unique<tnk::Client>(*mainForm, tnk::ClientServices{editor, clock, dataFolder});
        centre(*mainForm);
        mainForm->show();
    };

    auto* splash =
        new tnk::SplashWindow(network, lifetime, std::make_unique<tnk::FetchBrowser>(&network_access),
                              settings.splashPage, showMain);
    centre(*splash);
    splash->show();
    const QPointer<tnk::SplashWindow> splashAlive(splash);
    const int code = app.exec();
    delete splashAlive.data(); // still there when the program ended during the wait for the network
    client.reset();
    mainForm.reset();
    return code;
}
