#pragma once

#include <QString>
#include <QStringList>

namespace tnk {

class MainForm;

// The common beginning of every page the client writes into the lyric pane: head, style sheet,
// scrolling scripts, the body with the service's background, and a table with the service's side
// frame (or the album frame). The page is left open for the caller's content.
class LyricPage
{
public:
    explicit LyricPage(MainForm& form) : m_form(form) {}

    // Refreshes the lyric pane and writes the lines below into it, one write each.
    void CssJS();

    // The lines CssJS writes: 81 of head and scripts, the body line, five of the frame table.
    static QStringList cssJsLines(const QString& serviceBase, const QString& strZm, qint16 albumMode);

private:
    MainForm& m_form;
};

} // namespace tnk
