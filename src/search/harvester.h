#pragma once

#include "linkchecker.h"
#include "substringfilter.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

namespace tnk {

class HtmlDocument;
class MainForm;
class SongList;

// Whether a text reads as a decimal number: white space around it, an optional sign, digits with
// optional group commas, an optional decimal point and exponent. The size test of a cell's text
// narrows this to blanks around it.
bool isNumberText(const QString& text);

// False when the text the span deleter leaves of the cell's markup cannot be a size, whatever
// unit letter is deleted; true when it may be. Answers in one pass over the markup.
bool mayBeSizeText(const QString& cellMarkup);

// The search engine's result-page address for a keyword and page (from 1), with the format's
// engine code put in place of "lm=-1" for the formats the engine knows.
QString resultPageAddress(const QString& url1, const QString& keyword, const QString& url2, int page,
                          const QString& format);

// What a result page's cells are read by: the engine's own domain (its links are no songs), and
// the title of a song linked with the first extension (the search box's text).
struct ResultCellRules
{
    QString engineDomain;
    QString keywordTitle;
};

// What the walk of a result page found, in page order.
struct ResultPageFinds
{
    SubstringFilter records; // link "@#" title "#$" ...
    QString sizes;           // size "#$" ...
    int cells = 0;           // table cells read
    QString keywordTitle;    // the rules' title the records were read with
};

// Reads one table cell's markup, lower-cased, into the finds: its size, its song link and title.
void readResultCell(const QString& cellMarkup, const ResultCellRules& rules, ResultPageFinds& finds);
// Reads every table cell of a parsed page but the first element, as the harvest does; safe on any thread.
ResultPageFinds readResultPage(const HtmlDocument& page, const ResultCellRules& rules);

// Turns one result page of the engine into song rows.
class Harvester
{
public:
    // `links` verifies the first rows, as many as the verification count box asks.
    Harvester(MainForm& form, SongList& songs, LinkChecker& links)
        : m_form(form), m_songs(songs), m_links(links)
    {}

    void getSongName(const QString& Sn, int PgNum);
    // A search for `Sn` is about to start: its first page is asked for now, and read off this
    // thread when it comes, while the list is made ready for it.
    void expectFirstPage(const QString& Sn);
    // The pages up to `lastPage` will be read one after another: while a page is read, the next
    // ones' requests are already on their way. 0 ends that and drops the requests no page will use.
    void setLastPage(int lastPage);

private:
    using PageFinds = ResultPageFinds;
    // A row of a page: its link, title and size text.
    struct RowRecord
    {
        QString link;
        QString title;
        QString size;
    };
    // The page's rows in page order, each with its size.
    static QList<RowRecord> rowRecords(const PageFinds& finds);

    ResultCellRules cellRules() const;
    QString pageAddress(const QString& keyword, int page) const;
    void readPagesAhead();
    // The page's finds: read on a worker thread with its parse when the browser did so for the
    // rules of now, else walked here.
    PageFinds readPage();
    PageFinds walkPage();
    void appendRows(const PageFinds& finds, const QString& format, int page);
    // The texts of rows listed unchecked when the list holds `listed` rows and its count is
    // `songCount`; both are moved on past them.
    QStringList uncheckedRowTexts(const QList<RowRecord>& records, const QString& format, int& songCount,
                                  int& listed) const;
    // Whether a row is listed when the format box shows `format` (lower-cased).
    static bool listedIn(const RowRecord& record, const QString& format);
    void appendUnchecked(const QList<RowRecord>& records, bool readAhead, const QString& format, int page);
    // Hands the rows of this page, and of the later pages read already, to the list to measure;
    // returns this page's row texts.
    QStringList measureRows(const QList<RowRecord>& records, bool readAhead, const QString& format, int page);
    // The reading of a later page of the search when the browser has it already, by the rules of now.
    std::optional<PageFinds> readingAhead(int page) const;
    void appendRow(const QString& link, const QString& title, const QString& size, const QString& status,
                   bool selectWhenPlaying);
    // A row's text as appendRow lists it when the list's count is `songCount` before it.
    QString rowText(int songCount, const QString& link, const QString& title, const QString& size,
                    const QString& status) const;

    MainForm& m_form;
    SongList& m_songs;
    LinkChecker& m_links;
    int m_lastPage = 0;
    // A later page's rows as measured ahead, with what they were read from and numbered by.
    struct MeasuredPage
    {
        int page = 0;
        QString records;
        QString sizes;
        QString format;
        int songCount = 0; // the list's count and rows before them
        int listed = 0;
        QList<RowRecord> rows;
        QStringList texts;
        int songCountAfter = 0;
        int listedAfter = 0;
        bool measuring = false; // handed to the list to measure
    };
    std::deque<MeasuredPage> m_measuredAhead; // pages after the one being added, in order
    QStringList m_pageAddresses;              // pages 1 to m_lastPage of the search under way
};

} // namespace tnk
