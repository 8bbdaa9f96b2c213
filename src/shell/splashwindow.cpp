/*
 * Shows the borderless splash window and drives it from a 10 ms timer through SplashLogic,
 * redrawing the message label and progress bar after each tick. When the window was online at
 * load, its first paint queues the main window's preparation. A ShowMain action then hands over
 * once: it shows the main window and closes and deletes the splash. An End action, or a click
 * while offline, ends the program through Lifetime.
 */
#include "splashwindow.h"

#include "browser/browser.h"
#include "platform/lifetime.h"
#include "platform/networkstate.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <utility>

namespace tnk {

namespace {
constexpr int WindowWidthTwips = 6090;
constexpr int WindowHeightTwips = 660;
const QColor InfoColour(255, 128, 0);
const QColor OnlineBar(152, 223, 255);
const QColor OfflineBar(255, 0, 0);
} // namespace

SplashWindow::SplashWindow(const NetworkState& network, Lifetime& lifetime, std::unique_ptr<Browser> wbTmp,
                           const QString& publicPage, std::function<void()> showMain,
                           std::function<void()> prepareMain, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_network(network), m_lifetime(lifetime),
      m_wbTmp(std::move(wbTmp)), m_showMain(std::move(showMain)), m_prepareMain(std::move(prepareMain)),
      m_lblInfo(new QLabel(this)), m_lblPrg(new QLabel(this))
{
    setObjectName(QStringLiteral("frmSplash"));
    // Twips are divided by 15 to get pixels: 406 by 44.
    setFixedSize(WindowWidthTwips / 15, WindowHeightTwips / 15);
    m_lblInfo->setObjectName(QStringLiteral("lblInfo"));
    m_lblInfo->move(60 / 15, 120 / 15);
    m_lblInfo->setAttribute(Qt::WA_TranslucentBackground);
    m_lblPrg->setObjectName(QStringLiteral("lblPrg"));
    m_lblPrg->setAutoFillBackground(true);
    m_lblInfo->installEventFilter(this);
    m_lblPrg->installEventFilter(this);

    // The load.
    m_lblPrg->setGeometry(90 / 15, 30, 1, 2);
    // The temporary browser's top is set to three window heights in twips, 1980.
    m_wbTmp->setTop(3 * WindowHeightTwips);
    m_wbTmp->Navigate(publicPage);
    QFont bold = m_lblInfo->font();
    bold.setBold(true);
    m_lblInfo->setFont(bold);
    QPalette infoPalette = m_lblInfo->palette();
    infoPalette.setColor(QPalette::WindowText, InfoColour);
    m_lblInfo->setPalette(infoPalette);
    // Kept so that paintEvent queues the main window's preparation only when the network was up at
    // load.
    m_onlineAtLoad = m_network.IsOnline();
    m_logic.load(m_onlineAtLoad);
    showState();
    // Centred against 6090 / 15.5, about 392.9, not the 406-pixel width; the bar shares the
    // label's left edge.
    const int left = static_cast<int>((WindowWidthTwips / 15.5 - m_lblInfo->width()) / 2);
    m_lblInfo->move(left, m_lblInfo->y());
    m_lblPrg->move(left, m_lblPrg->y());

    // At 10 ms, the 50-tick hand-over comes after about half a second and the 900-tick give-up
    // after about nine.
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &SplashWindow::tick);
    m_timer.start();
}

SplashWindow::~SplashWindow() = default;

void SplashWindow::prepareMain()
{
    // At most once: exchange empties m_prepareMain before the call, so a tick or paint reached
    // while it runs cannot start it again.
    if (m_handedOver || !m_prepareMain)
        return;
    QElapsedTimer clock;
    clock.start();
    // Set during the call so that tick refuses to hand over to a main window still being prepared.
    m_preparing = true;
    std::exchange(m_prepareMain, {})();
    m_preparing = false;
    // The timer could not tick meanwhile. The ticks that fell due run now, so that the preparation
    // takes place inside the splash's count instead of adding to it; the overdue timeout that
    // follows is the current one.
    for (qint64 due = clock.elapsed() / m_timer.interval() - 1;
         due > 0 && m_timer.isActive() && !m_handedOver && !m_lifetime.ending(); --due)
        tick();
}

void SplashWindow::showState()
{
    m_lblInfo->setText(m_logic.message());
    m_lblInfo->adjustSize();
    m_lblPrg->resize(m_logic.barWidth(), m_lblPrg->height());
    QPalette barPalette = m_lblPrg->palette();
    barPalette.setColor(QPalette::Window, m_logic.barRed() ? OfflineBar : OnlineBar);
    m_lblPrg->setPalette(barPalette);
}

void SplashWindow::tick()
{
    const SplashLogic::Action action = m_logic.tick(m_network.IsOnline());
    showState();
    // The timer is stopped first so that no tick follows the request to end.
    if (action == SplashLogic::Action::End) {
        m_timer.stop();
        m_lifetime.endProgram();
    } else if (action == SplashLogic::Action::ShowMain && !m_handedOver && !m_preparing) {
        // The main window's load yields while it fetches the configuration, so ticks go on
        // meanwhile; the hand-over happens once.
        m_handedOver = true;
        // The main window is shown before the splash closes. deleteLater is used because this code
        // runs from the splash's own timer signal.
        m_showMain();
        m_timer.stop();
        close();
        deleteLater();
    }
}

void SplashWindow::onClick()
{
    if (SplashLogic::click(m_network.IsOnline()) == SplashLogic::Action::End)
        m_lifetime.endProgram();
}

void SplashWindow::mousePressEvent(QMouseEvent* event)
{
    // Only a left-button press counts, while a double-click of any button does.
    if (event->button() == Qt::LeftButton)
        onClick();
}

void SplashWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    onClick();
}

bool SplashWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Left presses on either label count as clicks on the window; the event still goes on, since
    // the base filter's result is returned.
    if ((watched == m_lblInfo || watched == m_lblPrg) && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        onClick();
    return QWidget::eventFilter(watched, event);
}

void SplashWindow::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(250, 252, 255));
    background.setColorAt(1, QColor(214, 226, 242));
    painter.fillRect(rect(), background);
    painter.setPen(QColor(150, 170, 200));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    // Queued, so that this first picture reaches the screen before the main window is built.
    if (m_prepareMain && m_onlineAtLoad && !m_prepareQueued) {
        m_prepareQueued = true;
        QTimer::singleShot(0, this, &SplashWindow::prepareMain);
    }
}

} // namespace tnk
