// The list file loader: a song list file (title "==" address per line, in the ANSI code page)
// read into the song list, or handed to the text editor when a line is no list line.
//
// Input: the file's bytes.
#include "harness/fuzzform.h"
#include "harness/fuzzinput.h"
#include "songlist/listfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;
using namespace tnk;

namespace {

QTemporaryDir* dataFolder()
{
    static QTemporaryDir folder; // removed when the fuzzer exits
    return &folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startOffscreenApplication();
    fuzz::fuzzForm();
    if (!dataFolder()->isValid())
        fuzz::fail("no temporary folder for the list file");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzForm& f = fuzz::fuzzForm();
    f.reset();
    ListFiles files(*f.songs, *f.form, f.dialogs, f.editor, f.clock, dataFolder()->path());
    {
        QFile file(files.historyFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(fuzz::bytesOf(data, size)) != qint64(size))
            fuzz::fail("the list file could not be written");
    }
    files.LoadSongList(true);

    const int rows = f.songs->count();
    if (rows > MainState::SongSlots)
        fuzz::fail("more rows than the list holds");
    if (f.songs->colour() != SongList::Gray)
        fuzz::fail("a loaded list is not gray");
    if (!f.editor.opened.isEmpty() &&
        f.editor.opened.constFirst() != QFileInfo(files.historyFile()).absoluteFilePath())
        fuzz::fail("another file went to the text editor");
    return 0;
}
