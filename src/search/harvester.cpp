#include "harvester.h"

#include "browser/browser.h"
#include "browser/browserwait.h"
#include "browser/htmldocument.h"
#include "markup.h"
#include "shell/mainform.h"
#include "shell/textutil.h"
#include "songlist/songlist.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <optional>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

const QStringList& extensions()
{
    static const QStringList list = u".rm,.mp3,.asf,.swf,.wma,.wmv,.mpg,.mpeg,.ra,.ram"_s.split(u',');
    return list;
}

const QStringList& engineFormats()
{
    static const QStringList list = u".mp3,.rm,.wma"_s.split(u',');
    return list;
}

// The first of the extensions, in the list's order, that the markup contains; -1 for none. Every
// extension begins with "." and a cell has few of them, so one pass over its points does what
// a search of the whole cell for each extension would.
qsizetype firstExtensionIn(const QString& markup)
{
    const QStringList& list = extensions();
    static const QString secondCharacters = [&list] {
        QString characters;
        for (const QString& extension : list) {
            Q_ASSERT(extension.size() > 1);
            if (!characters.contains(extension.at(1)))
                characters += extension.at(1);
        }
        return characters;
    }();
    qsizetype first = -1;
    for (qsizetype at = markup.indexOf(u'.'); at >= 0 && first != 0; at = markup.indexOf(u'.', at + 1)) {
        // Most points in a cell are followed by no extension's second character.
        if (at + 1 == markup.size() || !secondCharacters.contains(markup.at(at + 1)))
            continue;
        const QStringView rest = QStringView(markup).mid(at);
        const qsizetype before = first < 0 ? list.size() : first;
        for (qsizetype e = 0; e < before; ++e) {
            if (rest.startsWith(list.at(e))) {
                first = e;
                break;
            }
        }
    }
    return first;
}

QStringView blanksTrimmed(QStringView text)
{
    while (text.startsWith(u' '))
        text = text.mid(1);
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// A record of the page: its link and title, and the place of its piece among the record text's
// pieces, by which it takes its size.
struct PageRecord
{
    QString link;
    QString title;
    qsizetype piece;
};

// The pieces that hold a link and a title, in page order.
QList<PageRecord> pageRecords(const QList<QStringView>& pieces)
{
    QList<PageRecord> records;
    for (qsizetype r = 0; r < pieces.size(); ++r) {
        const QStringView piece = blanksTrimmed(pieces.at(r));
        const qsizetype separator = piece.indexOf(u"@#");
        if (separator < 0)
            continue;
        const QStringView rest = piece.mid(separator + 2);
        records.append({blanksTrimmed(piece.left(separator)).toString(),
                        blanksTrimmed(rest.left(rest.indexOf(u"@#"))).toString(), r});
    }
    return records;
}

} // namespace

QList<Harvester::RowRecord> Harvester::rowRecords(const PageFinds& finds)
{
    QString sizeText = finds.sizes;
    sizeText.remove(u' ');
    sizeText.replace(u'm', u'M');
    // Views of the records and sizes: only the rows read are copied out.
    const QList<QStringView> pieces = QStringView(finds.records.text()).split(u"#$");
    // Records and sizes pair by their order on the page; missing sizes are unknown. Counted as the
    // highest index of each split, an empty size text having none.
    const qsizetype lastRecord = pieces.size() - 1;
    const qsizetype lastSize = sizeText.isEmpty() ? -1 : sizeText.count(u"#$"_s);
    for (qsizetype missing = lastRecord - lastSize; missing > 0; --missing)
        sizeText += u"未知#$"_s;
    const QList<QStringView> sizes = QStringView(sizeText).split(u"#$");
    QList<RowRecord> rows;
    for (const PageRecord& record : pageRecords(pieces))
        rows.append({record.link, record.title, sizes.at(record.piece).toString()});
    return rows;
}

namespace {

// The size test's number reading, where only blanks may stand around the number: a cell broken
// over lines is no size, and its line breaks would end up in a row's title.
bool isSizeNumber(const QString& text)
{
    for (const QChar c : text) {
        if (c != u' ' && c.isSpace())
            return false;
    }
    return isNumberText(text);
}

QString removeAll(QString text, QChar c)
{
    text.remove(c);
    return text;
}

// "\" becomes "/", and double slashes after the scheme collapse in one left-to-right pass.
QString tidyLink(QString link)
{
    link.replace(u'\\', u'/');
    // Most links hold one "//", the scheme's, and no "~!@": the passes below leave those as they are.
    const QChar* c = link.constData();
    const qsizetype n = link.size();
    qsizetype slashes = -1;
    bool plain = true;
    for (qsizetype k = 0; k + 1 < n && plain; ++k) {
        if (c[k] == u'/' && c[k + 1] == u'/') {
            plain = slashes < 0 && k > 0 && c[k - 1] == u':';
            slashes = k;
        } else if (c[k] == u'~' && c[k + 1] == u'!' && k + 2 < n && c[k + 2] == u'@') {
            plain = false;
        }
    }
    if (plain && slashes > 0)
        return link;
    link.replace(u"://"_s, u"~!@"_s);
    link.replace(u"//"_s, u"/"_s);
    link.replace(u"~!@"_s, u"://"_s);
    return link;
}

} // namespace

bool mayBeSizeText(const QString& cellMarkup)
{
    // Where every "<" is closed by a ">" before the next "<" and no ">" stands alone, the span
    // deleter only ever deletes whole tags, so every character outside the tags stays in the
    // cell's text. One of them that no size text can hold settles it.
    const auto* c = reinterpret_cast<const char16_t*>(cellMarkup.constData());
    const qsizetype n = cellMarkup.size();
    bool inTag = false;
    qsizetype k = 0;
    for (; k < n; ++k) {
        if (c[k] == u'<' || c[k] == u'>') {
            if (inTag == (c[k] == u'<'))
                return true; // a stray marker: the deleter may join text into tags
            inTag = !inTag;
        } else if (!inTag && c[k] < 0x80 && !QChar::isDigit(c[k]) && !QChar::isSpace(c[k]) &&
                   !QStringView(u"+-,.eEdDmk").contains(QChar(c[k]))) {
            break;
        }
    }
    if (k == n)
        return true;
    // Ruled out unless a stray marker turns up; most of a results table is read here, sixteen
    // characters at a time: where the markers alternate, the one at a place is "<" exactly when
    // the count of markers up to it is odd (outside a tag at the start) or even (inside).
    ++k;
#ifdef __SSE2__
    const __m128i two = _mm_set1_epi16(2);
    const __m128i close = _mm_set1_epi16(u'>'); // "<" and ">" with bit 1 set
    const __m128i open = _mm_set1_epi16(u'<');
    for (; k + 16 <= n; k += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k + 8));
        const auto markers =
            unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_or_si128(low, two), close),
                                                       _mm_cmpeq_epi16(_mm_or_si128(high, two), close))));
        if (markers == 0)
            continue;
        const auto opens = unsigned(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(low, open), _mm_cmpeq_epi16(high, open))));
        unsigned odd = markers; // bit i: the count of markers up to place i is odd
        odd ^= odd << 1;
        odd ^= odd << 2;
        odd ^= odd << 4;
        odd ^= odd << 8;
        if ((opens ^ (inTag ? ~odd : odd)) & markers)
            return true; // a stray marker
        inTag = inTag != bool(odd & 0x8000);
    }
#endif
    for (; k < n; ++k) {
        if ((c[k] | 2) == u'>') {
            if (inTag == (c[k] == u'<'))
                return true;
            inTag = !inTag;
        }
    }
    return inTag;
}

bool isNumberText(const QString& text)
{
    static const QRegularExpression number(uR"(^\s*[+-]?\s*(\d[\d,]*(\.\d*)?|\.\d+)([eEdD][+-]?\d+)?\s*$)"_s);
    return number.match(text).hasMatch();
}

void readResultCell(const QString& cellMarkup, const ResultCellRules& rules, ResultPageFinds& finds)
{
    ++finds.cells;
    finds.keywordTitle = rules.keywordTitle;
    // The cell's text is worked out only when it is used: for the cell that holds the whole
    // results table it costs more than the rest of the page.
    std::optional<QString> text;
    const auto cellText = [&]() -> const QString& {
        if (!text)
            text = delAllSpans(cellMarkup, u"<"_s, u">"_s);
        return *text;
    };
    if (mayBeSizeText(cellMarkup)) {
        if (cellText().contains(u'm') && isSizeNumber(removeAll(cellText(), u'm')))
            finds.sizes += cellText() % u"#$"_s;
        if (cellText().contains(u'k') && isSizeNumber(removeAll(cellText(), u'k')))
            finds.sizes += cellText() % u"#$"_s;
    }
    if (cellMarkup.contains(rules.engineDomain))
        return; // the engine's own links
    const qsizetype found = firstExtensionIn(cellMarkup);
    if (found >= 0) {
        const QString& extension = extensions().at(found);
        const QString title = extension == extensions().first() ? rules.keywordTitle : cellText();
        const QString body = trimBlanks(getLastBetween(cellMarkup, u"http://"_s, extension)).toLower();
        if (!body.isEmpty() && !finds.records.contains(body)) {
            const QString link = tidyLink(u"http://"_s % body % extension);
            finds.records.append(link % u"@#"_s % title % u"#$"_s);
        }
    }
}

ResultPageFinds readResultPage(const HtmlDocument& page, const ResultCellRules& rules)
{
    ResultPageFinds finds;
    finds.keywordTitle = rules.keywordTitle;
    for (int i = 1; i < page.elementCount(); ++i) {
        if (page.tagName(i).compare(u"td"_s, Qt::CaseInsensitive) == 0)
            readResultCell(page.lowerInnerHTML(i), rules, finds);
    }
    return finds;
}

QString resultPageAddress(const QString& url1, const QString& keyword, const QString& url2, int page,
                          const QString& format)
{
    QString address = url1 % keyword % url2 % QString::number(30 * (page - 1));
    const qsizetype code = engineFormats().indexOf(format);
    if (code >= 0)
        address.replace(u"lm=-1"_s, u"lm="_s % QString::number(code));
    return address;
}

QString Harvester::pageAddress(const QString& keyword, int page) const
{
    const QString format = m_form.cmbFormat->currentText().toLower();
    const ServiceConfiguration& config = m_form.state.config;
    return resultPageAddress(config.strsearchurl1, keyword, config.strsearchurl2, page,
                             format == u"全部" ? QString() : format);
}

void Harvester::expectFirstPage(const QString& Sn)
{
    const QString keyword = trimBlanks(Sn);
    if (keyword.isEmpty())
        return;
    readPagesAhead();
    const MainState& state = m_form.state;
    m_form.wbSong.expectNavigations({pageAddress(keyword, 1)}, [&state] { return !state.stop.requested(); });
}

void Harvester::getSongName(const QString& Sn, int PgNum)
{
    const QString keyword = trimBlanks(Sn);
    if (keyword.isEmpty())
        return;
    const QString format = m_form.cmbFormat->currentText().toLower();
    const QString address = pageAddress(keyword, PgNum);

    m_form.net.chkNet();
    m_form.wbSong.Navigate(address);
    if (PgNum < m_lastPage) {
        // Not asked for once the search is told to stop: the loop would not go on to them.
        // The list is made once a search, not once a page.
        if (m_pageAddresses.size() != m_lastPage || m_pageAddresses.at(PgNum - 1) != address) {
            m_pageAddresses.clear();
            for (int page = 1; page <= m_lastPage; ++page)
                m_pageAddresses << pageAddress(keyword, page);
        }
        const MainState& state = m_form.state;
        m_form.wbSong.expectNavigations(m_pageAddresses.mid(PgNum),
                                        [&state] { return !state.stop.requested(); });
    }
    waitForReady(m_form.wbSong);

    const PageFinds finds = readPage();
    if (trimBlanks(finds.records.text()).isEmpty()) {
        m_form.txtInfo->show();
        m_form.txtInfo->setText(u"对不起,没找到任何符合【"_s % m_form.txtSN->currentText() %
                                u"】这个关键词条件的歌曲，请改变关键词再搜。"_s);
        return;
    }
    appendRows(finds, format, PgNum);
    m_form.txtInfo->setText(u"已搜索到"_s % QString::number(m_form.state.songCount + 1) % u"支有关\""_s %
                            keyword % u"\"的歌曲"_s);
}

void Harvester::setLastPage(int lastPage)
{
    m_lastPage = lastPage;
    m_pageAddresses.clear();
    m_measuredAhead.clear();
    if (lastPage == 0) {
        m_form.wbSong.expectNavigations({}, {});
        m_form.wbSong.setPageReader({});
        return;
    }
    readPagesAhead();
}

void Harvester::readPagesAhead()
{
    // Pages that come in ahead are read with their parse, off this thread; a page read by other
    // rules than the walk's of then is walked again.
    m_form.wbSong.setPageReader(
        [rules = cellRules()](const HtmlDocument& page) { return std::any(readResultPage(page, rules)); });
}

ResultCellRules Harvester::cellRules() const
{
    return {m_form.settings.engineDomain, m_form.txtSN->currentText()};
}

Harvester::PageFinds Harvester::readPage()
{
    // A stop asked for leaves the page unread, as the walk's first step would.
    const std::any reading = m_form.wbSong.pageReading();
    const auto* finds = std::any_cast<PageFinds>(&reading);
    if (!finds || m_form.state.stop.requested() || finds->keywordTitle != m_form.txtSN->currentText())
        return walkPage();
    if (finds->cells > 0)
        m_form.txtInfo->show();
    return *finds;
}

Harvester::PageFinds Harvester::walkPage()
{
    PageFinds finds;
    Browser& page = m_form.wbSong;
    // The element at index 0 is not looked at. The count is read again on every step: other
    // handlers run while the walk yields.
    for (int i = 1; i < page.elementCount(); ++i) {
        if (m_form.state.stop.requested())
            break;
        if (page.tagName(i).compare(u"td"_s, Qt::CaseInsensitive) != 0)
            continue;
        const QString cellMarkup = page.lowerInnerHTML(i);
        m_form.txtInfo->show();
        readResultCell(cellMarkup, cellRules(), finds);
        yieldAtIntervals();
    }
    return finds;
}

void Harvester::appendRows(const PageFinds& finds, const QString& format, int page)
{
    // The rows as read when this page was read ahead, unless anything they came from changed since.
    const MeasuredPage* next = m_measuredAhead.empty() ? nullptr : &m_measuredAhead.front();
    const bool readAhead = next && next->page == page && next->format == format &&
                           next->records == finds.records.text() && next->sizes == finds.sizes;
    const QList<RowRecord> records = readAhead ? next->rows : rowRecords(finds);

    const int checks = wholeNumber(m_form.cmbCRC->currentText());
    if (checks < 1) {
        appendUnchecked(records, readAhead, format, page);
        return;
    }
    m_measuredAhead.clear();
    // Links are checked in order until the list holds `checks` rows; which of them will be asked
    // depends on the verdicts, so the checker is told every one that may be.
    bool checksAhead = m_songs.count() < checks;
    if (checksAhead) {
        QStringList links;
        for (const RowRecord& record : records)
            links << record.link;
        m_links.expectChecks(links);
    }
    for (const RowRecord& record : records) {
        if (checksAhead && m_songs.count() >= checks) {
            m_links.expectChecks({});
            checksAhead = false;
        }
        int result = 1;
        QString status = u",未验"_s;
        if (m_songs.count() < checks) {
            result = m_links.chkSongUrl(record.link);
            status = u",有效"_s;
        }
        m_songs.setColour(SongList::Green);
        if (result == -1)
            continue;
        yieldAtIntervals();
        if (listedIn(record, format))
            appendRow(record.link, record.title, record.size, status, format == u"全部");
    }
    if (checksAhead)
        m_links.expectChecks({});
}

bool Harvester::listedIn(const RowRecord& record, const QString& format)
{
    return format == u"全部" || record.link.toLower().contains(format);
}

void Harvester::appendUnchecked(const QList<RowRecord>& records, bool readAhead, const QString& format,
                                int page)
{
    // With no link to check, a page's rows go in as one change of the list: its views lay out
    // and are told of new rows once a page instead of once a row.
    if (!records.isEmpty()) {
        m_songs.setColour(SongList::Red);
        yieldAtIntervals();
    }
    const QStringList texts = measureRows(records, readAhead, format, page);
    QStringList links;
    for (const RowRecord& record : records) {
        if (links.size() == texts.size())
            break;
        if (listedIn(record, format))
            links << record.link;
    }
    const int first = m_songs.count();
    const int added = m_songs.AppendRows(texts, links);
    m_form.state.songCount += added;
    if (format != u"全部")
        return;
    // As each row would be selected when added: the one playing.
    const QString playing = m_form.lblPlaying->text();
    for (int row = 0; row < added; ++row) {
        if (links.at(row) == playing)
            m_songs.select(first + row);
    }
}

QStringList Harvester::measureRows(const QList<RowRecord>& records, bool readAhead, const QString& format,
                                   int page)
{
    // Every row is listed unchecked, so their texts are known now: the list measures them on a
    // worker thread while they are added. Later pages are often read already; their rows are
    // measured too, numbered on from the rows before them, so that the measuring runs on while
    // this thread adds rows and their sizes are ready when the list lays them out.
    int songCount = m_form.state.songCount;
    int listed = m_songs.count();
    QStringList texts;
    // The first row's text is the search box's as it is when the row is added.
    const MeasuredPage* measured =
        readAhead && !m_measuredAhead.empty() && m_measuredAhead.front().page == page
            ? &m_measuredAhead.front()
            : nullptr;
    if (measured && measured->songCount == songCount && measured->listed == listed && songCount >= 0) {
        texts = measured->texts; // measured already, numbered as they are listed
        songCount = measured->songCountAfter;
        listed = measured->listedAfter;
        m_measuredAhead.pop_front();
    } else {
        m_measuredAhead.clear(); // numbered on from rows that are not those listed
        texts = uncheckedRowTexts(records, format, songCount, listed);
        m_songs.measureAhead(texts);
    }
    // Pages held are handed over again where the list could not measure ahead yet.
    for (MeasuredPage& held : m_measuredAhead) {
        if (!held.measuring)
            held.measuring = m_songs.measureAhead(held.texts);
    }
    if (!m_measuredAhead.empty()) {
        songCount = m_measuredAhead.back().songCountAfter;
        listed = m_measuredAhead.back().listedAfter;
    }
    for (int ahead = page + 1 + int(m_measuredAhead.size());; ++ahead) {
        const std::optional<PageFinds> finds = readingAhead(ahead);
        if (!finds)
            break;
        QList<RowRecord> rows = rowRecords(*finds);
        const int songCountBefore = songCount;
        const int listedBefore = listed;
        QStringList aheadTexts = uncheckedRowTexts(rows, format, songCount, listed);
        const bool measuring = m_songs.measureAhead(aheadTexts);
        m_measuredAhead.push_back(MeasuredPage{ahead, finds->records.text(), finds->sizes, format,
                                               songCountBefore, listedBefore, std::move(rows),
                                               std::move(aheadTexts), songCount, listed, measuring});
    }
    return texts;
}

QStringList Harvester::uncheckedRowTexts(const QList<RowRecord>& records, const QString& format,
                                         int& songCount, int& listed) const
{
    QStringList texts;
    for (const RowRecord& record : records) {
        if (listed >= MainState::SongSlots)
            break;
        if (listedIn(record, format)) {
            texts << rowText(++songCount, record.link, record.title, record.size, u",未验"_s);
            ++listed;
        }
    }
    return texts;
}

std::optional<Harvester::PageFinds> Harvester::readingAhead(int page) const
{
    if (page > m_lastPage || m_pageAddresses.size() != m_lastPage || m_form.state.stop.requested())
        return std::nullopt;
    const std::any reading = m_form.wbSong.pageReadingAhead(m_pageAddresses.at(page - 1));
    const auto* finds = std::any_cast<PageFinds>(&reading);
    if (!finds || finds->keywordTitle != m_form.txtSN->currentText())
        return std::nullopt;
    return *finds;
}

void Harvester::appendRow(const QString& link, const QString& title, const QString& size,
                          const QString& status, bool selectWhenPlaying)
{
    if (m_songs.count() >= MainState::SongSlots)
        return; // the list is full: further rows are not listed
    MainState& state = m_form.state;
    ++state.songCount;
    m_songs.AppendRow(rowText(state.songCount, link, title, size, status), link);
    if (selectWhenPlaying && m_form.lblPlaying->text() == link)
        m_songs.select(m_songs.count() - 1);
}

QString Harvester::rowText(int songCount, const QString& link, const QString& title, const QString& size,
                           const QString& status) const
{
    const QString shownTitle = songCount == 0 ? m_form.txtSN->currentText() : title;
    QString formatText = link.right(3);
    formatText.remove(u'.');
    return QString::number(songCount + 1) % u'[' % size % u',' % formatText % status % u"]."_s % shownTitle;
}

} // namespace tnk
