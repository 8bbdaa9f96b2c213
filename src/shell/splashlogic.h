#pragma once

#include <QString>

namespace tnk {

// What the splash window shows and does, tick by tick, apart from its widgets.
class SplashLogic
{
public:
    enum class Action
    {
        None,
        ShowMain,
        End
    };

    static constexpr int HandOverAfterTick = 50;
    static constexpr int GiveUpAfterTick = 900;

    // The window's load: the first message and the bar's colour depend on the network state.
    void load(bool online);

    // One timer tick with the network state asked once.
    Action tick(bool online);

    // A click on the window or its labels, or a double-click on the window.
    static Action click(bool online) { return online ? Action::None : Action::End; }

    int counter() const { return m_counter; }
    int barWidth() const { return m_barWidth; }
    bool barRed() const { return m_barRed; }
    const QString& message() const { return m_message; }

    static QString onlineMessage();
    static QString offlineMessage();

private:
    int m_counter = 0;
    int m_barWidth = 1;
    bool m_barRed = true;
    QString m_message;
    QString m_savedMessage;
};

} // namespace tnk
