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
    SplashWindow(const NetworkState& network, Lifetime& lifetime, std::unique_ptr<Browser> wbTmp,
                 const QString& publicPage, std::function<void()> showMain, QWidget* parent = nullptr);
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

    const NetworkState& m_network;
    Lifetime& m_lifetime;
    std::unique_ptr<Browser> m_wbTmp;
    std::function<void()> m_showMain;
    SplashLogic m_logic;
    QLabel* m_lblInfo;
    QLabel* m_lblPrg;
    QTimer m_timer;
    bool m_handedOver = false;
};

} // namespace tnk
