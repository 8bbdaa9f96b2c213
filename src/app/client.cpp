#include "client.h"

#include "platform/clock.h"
#include "platform/texteditor.h"
#include "shell/mainform.h"

#include <QEvent>
#include <QToolButton>

namespace tnk {

Client::Client(MainForm& form_, ClientServices services)
    : form(form_), songs(form), harvester(form, songs), search(form, songs, harvester),
      lists(songs, form, form.platform.dialogs, services.editor, services.clock, services.dataFolder)
{
    songs.setHistoryLoader([this] { lists.LoadSongList(true); });

    SearchDriver::Hooks hooks;
    hooks.saveHistory = [this] { lists.SaveSongList(true); };
    search.setHooks(std::move(hooks));

    connect(form.cmdHistory, &QToolButton::clicked, this, [this] { lists.LoadSongList(true); });
    // The save and open buttons act on a mouse button being pressed, any button.
    form.cmdSaveMusicList->installEventFilter(this);
    form.cmdLoadMusicList->installEventFilter(this);
}

bool Client::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == form.cmdSaveMusicList) {
            lists.SaveSongList(false);
            return true;
        }
        if (watched == form.cmdLoadMusicList) {
            lists.LoadSongList(false);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tnk
