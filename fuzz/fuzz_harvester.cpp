// The harvester on a result page: the page built as the fetching browser builds it, then one
// whole getSongName over it on the real main window: the cell walk, sizes and links read from
// the cells, records paired with sizes, rows filtered by format and link verdict and listed.
//
// Input: a first line "format verifications playing-link" (format as the format box lists it,
// e.g. 全部 or .mp3; how many links are verified; the address shown as playing), then the page's
// bytes (UTF-8 or declared by the page). Verified links are valid unless they hold "dead".
#include "harness/fuzzform.h"
#include "harness/fuzzinput.h"
#include "search/harvester.h"

#include <QComboBox>
#include <QLabel>
#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;
using namespace tnk;

namespace {

// Every link is valid unless it holds "dead".
class DeadLinks : public LinkChecker
{
public:
    int chkSongUrl(const QString& url) override { return url.contains(u"dead"_s) ? -1 : 1; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startOffscreenApplication();
    fuzz::fuzzForm();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzForm& f = fuzz::fuzzForm();
    f.reset();
    const fuzz::HeadedInput input = fuzz::splitHeadLines(data, size, 1);
    const QStringList settings = QString::fromUtf8(input.lines.at(0)).split(u' ');

    MainForm& form = *f.form;
    const int format = form.cmbFormat->findText(settings.value(0));
    form.cmbFormat->setCurrentIndex(format >= 0 ? format : 0);
    form.cmbCRC->setCurrentText(settings.value(1));
    form.lblPlaying->setText(settings.value(2));
    form.txtSN->setCurrentText(u"林夏"_s);
    form.state.config.strsearchurl1 = u"http://localhost/m?lm=-1&word="_s;
    form.state.config.strsearchurl2 = u"&pn="_s;

    f.wbSong->setPage(fuzz::documentFromBytes(input.body, "text/html"));
    DeadLinks links;
    Harvester harvester(form, *f.songs, links);
    harvester.getSongName(u"林夏"_s, 1);

    const int rows = f.songs->count();
    if (rows > MainState::SongSlots)
        fuzz::fail("more rows than the list holds");
    if (form.state.songCount + 1 != rows)
        fuzz::fail("the song count and the listed rows disagree");
    return 0;
}
