#pragma once

#include "splashlogic.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;

namespace tnk {

class Browser;
class Lifetime;
class NetworkState;

// The first window: waits for the network with a progress bar, then hands over to the main window.
class SplashWindow : public QWidget
{
    Q_OBJECT
public:
    // `showMain` loads and shows the main window; it runs once, on the hand-over tick.
    //
    // `prepareMain` (optional) builds the main window without loading or showing it, so that the
    // costly start of its browser panes is behind us by the hand-over. It runs once, from the event
    // loop, just after the splash is first painted, and only when the machine was online at load
    // (offline, the program most likely ends here). No tick runs while it does; the ticks that fell
    // due run right after it, so the hand-over still comes on the 51st tick, half a second or more
    // after the start, and the preparation delays it only by what it takes beyond that half second.
    SplashWindow(const NetworkState& network, Lifetime& lifetime, std::unique_ptr<Browser> wbTmp,
                 const QString& publicPage, std::function<void()> showMain,
                 std::function<void()> prepareMain = {}, QWidget* parent = nullptr);
    ~SplashWindow() override;

    // One tick of Timer1 (also called directly by tests).
    void tick();

    const SplashLogic& logic() const { return m_logic; }
    QLabel* lblInfo() const { return m_lblInfo; }
    QLabel* lblPrg() const { return m_lblPrg; }
    QTimer& Timer1() { return m_timer; }
    Browser& wbTmp() const { return *m_wbTmp; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onClick();
    void showState();
    void prepareMain();

    const NetworkState& m_network;
    Lifetime& m_lifetime;
    std::unique_ptr<Browser> m_wbTmp;
    std::function<void()> m_showMain;
    std::function<void()> m_prepareMain;
    bool m_onlineAtLoad = false;
    bool m_prepareQueued = false;
    bool m_preparing = false;
    SplashLogic m_logic;
    QLabel* m_lblInfo;
    QLabel* m_lblPrg;
    QTimer m_timer;
    bool m_handedOver = false;
};

} // namespace tnk
