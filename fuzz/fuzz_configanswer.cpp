// The configuration answer: the text of the answer page's last element read into the search and
// lyric settings, and the values put to use as the client uses them (result-page and lyric
// addresses, lyric markers).
//
// Input: the answer's innerHTML as UTF-8 (the page around it is the document target's part).
#include "harness/fuzzinput.h"
#include "lyrics/lyrictext.h"
#include "search/harvester.h"
#include "shell/configanswer.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;
using namespace tnk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = configAnswerText(QString::fromUtf8(fuzz::bytesOf(data, size)));
    ServiceConfiguration config;
    const ConfigOutcome outcome = readConfigAnswer(text, config);
    if (outcome == ConfigOutcome::EndSilently && text.contains(u'\\'))
        fuzz::fail("an answer with a record separator ended silently");
    if (outcome != ConfigOutcome::Applied)
        return 0;
    for (int page = 1; page <= 2; ++page) {
        for (const QString& format : {QString(), u".mp3"_s, u".wma"_s, u".wmv"_s}) {
            const QString address =
                resultPageAddress(config.strsearchurl1, u"林夏"_s, config.strsearchurl2, page, format);
            if (!address.startsWith(config.strsearchurl1.left(config.strsearchurl1.indexOf(u"lm=-1"_s))))
                fuzz::fail("the result page address does not start with the first search part");
        }
    }
    const QString begin = markerFromConfiguration(config.strbeginflag);
    const QString end = markerFromConfiguration(config.strendflag);
    if (begin.size() != config.strbeginflag.size() || end.contains(u']'))
        fuzz::fail("a marker's page form is not the configured one with brackets turned");
    return 0;
}
