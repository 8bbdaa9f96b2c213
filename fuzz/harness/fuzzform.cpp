/*
 * Builds the one main window that the fuzz targets share: an offscreen application, a form wired
 * to fakes and three page-holding browsers, and a song list on that form. Targets call
 * startOffscreenApplication before fuzzForm, and the form then lives until the process exits.
 * Between runs, reset restores what the readers see instead of rebuilding everything.
 */
#include "fuzzform.h"

#include "shell/clientsettings.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace tnk::fuzz {

void startOffscreenApplication()
{
    // A second call returns here, so only one QApplication is ever made.
    if (QCoreApplication::instance())
        return;
    // Set before the application is made, because that is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application keeps references to these for its whole life.
    static int argc = 1;
    static char name[] = "tunoka-fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends
}

FuzzForm::FuzzForm()
{
    ClientSettings settings;
    settings.serviceBase = u"http://127.0.0.1:9/tnka/"_s;
    settings.homePageUrl = u"http://127.0.0.1:9/corvane/"_s;
    settings.makerDomain = u"corvane.test"_s;
    settings.engineDomain = u"localhost"_s;

    MainBrowsers browsers;
    auto song = std::make_unique<DocumentBrowser>();
    auto play = std::make_unique<DocumentBrowser>();
    auto lyric = std::make_unique<DocumentBrowser>();
    // The raw pointers are taken before the unique_ptrs move into the form, which then owns the
    // browsers.
    wbSong = song.get();
    wbPlay = play.get();
    wbLyric = lyric.get();
    browsers.wbSong = std::move(song);
    browsers.wbPlay = std::move(play);
    browsers.wbLyric = std::move(lyric);
    form = std::make_unique<MainForm>(ShellPlatform{network, machine, dialogs, lifetime, clipboard},
                                      std::move(settings), std::move(browsers));
    songs = std::make_unique<SongList>(*form);
}

FuzzForm::~FuzzForm()
{
    // The list is built on the form, so it goes first.
    songs.reset();
    form.reset();
}

void FuzzForm::reset()
{
    songs->clear();
    songs->setColour(SongList::Gray);
    MainState& state = form->state;
    state.stop.clear();
    // -1 is the count with no rows; the harvester target checks songCount + 1 against the listed
    // rows.
    state.songCount = -1;
    state.strLyricText.clear();
    state.config = ServiceConfiguration();
    state.arrSongUrl.fill(QString());
    form->lblPlaying->clear();
    wbSong->reset();
    wbPlay->reset();
    wbLyric->reset();
    dialogs.shown.clear();
    dialogs.answers.clear();
    dialogs.inputs.clear();
    dialogs.fileNames.clear();
    dialogs.proposedNames.clear();
    clipboard.texts.clear();
    editor.opened.clear();
    lifetime.endCalls = 0;
}

FuzzForm& fuzzForm()
{
    static FuzzForm* form = new FuzzForm; // never destroyed: libFuzzer leaves through exit()
    return *form;
}

} // namespace tnk::fuzz
