/*
 * Holds the splash's counter, bar width and message. Each tick advances them; online, it asks for
 * the hand-over after 50 ticks; offline, it numbers the message and asks to end after 900.
 */
#include "splashlogic.h"

#include "clientsettings.h"

using namespace Qt::StringLiterals;

namespace tnk {

QString SplashLogic::onlineMessage()
{
    return u"欢迎使用Tunoka"_s % ClientVersion() % u" 正在联网,请稍等......"_s;
}

QString SplashLogic::offlineMessage()
{
    return u"网络错误,请确认在线.双击窗口退出或等待10秒后自动退出"_s;
}

void SplashLogic::load(bool online)
{
    m_barRed = !online;
    m_message = online ? onlineMessage() : offlineMessage();
}

SplashLogic::Action SplashLogic::tick(bool online)
{
    ++m_counter;
    m_barWidth += 10;
    // The bar grows 10 pixels a tick up to 12 per message character: a 20-character message wraps
    // after 241.
    if (m_barWidth > 12 * m_message.size())
        m_barWidth = 1;
    if (m_savedMessage.isEmpty())
        m_savedMessage = m_message;

    if (!online) {
        // Built from the saved message, so prefixes never stack: ticks 1..99 show "1.", ticks
        // 100..199 show "2.".
        m_message = QString::number(m_counter / 100 + 1) % u'.' % m_savedMessage;
        return m_counter > GiveUpAfterTick ? Action::End : Action::None;
    }
    return m_counter > HandOverAfterTick ? Action::ShowMain : Action::None;
}

} // namespace tnk
