#pragma once

#include "documentbrowser.h"
#include "shell/mainform.h"
#include "songlist/songlist.h"
#include "support/fakes.h"

#include <memory>

namespace tnk::fuzz {

// The main window for targets whose reader works on it: built once, offscreen, on fakes for the
// operating system and with page-holding browsers, so that a run costs only the reading itself.
struct FuzzForm
{
    test::FakeNetwork network;
    test::FakeMachine machine;
    test::ScriptedDialogs dialogs;
    test::RecordingLifetime lifetime;
    test::RecordingClipboard clipboard;
    test::FakeClock clock;
    test::RecordingTextEditor editor;
    DocumentBrowser* wbSong = nullptr; // owned by the form
    DocumentBrowser* wbPlay = nullptr;
    DocumentBrowser* wbLyric = nullptr;
    std::unique_ptr<MainForm> form;
    std::unique_ptr<SongList> songs;

    FuzzForm();
    ~FuzzForm();

    // Back to the state after construction as far as the readers see it: empty list, no search
    // running, the recorders emptied (they would grow over millions of runs).
    void reset();
};

// Creates the application object once, on the offscreen platform.
void startOffscreenApplication();

// The one form of the process, built on first use (after startOffscreenApplication).
FuzzForm& fuzzForm();

} // namespace tnk::fuzz
