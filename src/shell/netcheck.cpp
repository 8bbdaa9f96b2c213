/*
 * Tests the network before a request; when offline it shows the notice in a message box, writes it
 * into both panes and returns.
 */
#include "netcheck.h"

#include "clientsettings.h"
#include "platform/dialogs.h"
#include "platform/networkstate.h"
#include "browser/browser.h"

using namespace Qt::StringLiterals;

namespace tnk {

void NetCheck::chkNet()
{
    if (m_network.IsOnline())
        return;
    const QString notice = u"网络不通,Tunoka"_s % ClientVersion() % u"终止运行"_s;
    m_dialogs.MsgBox(notice);
    m_wbLyric.writeln(notice);
    m_wbPlay.writeln(notice);
}

} // namespace tnk
