#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QMouseEvent;

namespace tnk {

class MainForm;

// The song list: titles in List1, addresses in arrSongUrl at the same index, and the list colour
// that records what kind of list is shown.
class SongList : public QObject
{
    Q_OBJECT
public:
    // List colours as 0x00BBGGRR numbers.
    enum Colour : int
    {
        Gray = 8421504,
        Red = 255,
        Green = 32768
    };

    explicit SongList(MainForm& form);

    int count() const;
    QString title(int row) const;
    QString url(int row) const;
    // The first row whose address is `address`; -1 when none is.
    int rowOfUrl(const QString& address) const;
    int selected() const; // the row the list shows as selected; -1 when none is
    bool list1OK() const;

    int colour() const { return m_colour; }
    void setColour(int colour);

    // Adds a row at the end without selecting it. Returns false (and adds nothing) when the list is full.
    bool AppendRow(const QString& title, const QString& url);
    // Adds rows at the end, as many as there is room for, in one change of the list (its views
    // lay out and are told of it once). Returns how many were added.
    int AppendRows(const QStringList& titles, const QStringList& urls);
    // Titles about to be appended: the list measures them meanwhile, off this thread. Returns
    // false when it cannot yet, before it has measured a row of its own.
    bool measureAhead(const QStringList& titles);
    // Removes all titles; the addresses stay; nothing is selected.
    void clear();
    // Removes row k, shifting the addresses after it down by one. No other row gets selected.
    void RemoveRow(int k);
    // Selects a row and runs the selection handling, also when the row is selected already.
    void select(int row);
    // Selects the row of the song being played, loading the history list first when the song came
    // from another kind of list.
    void LocatePlayingRow();

    // The selection handling (the list's click).
    void onSelectionChanged();
    // A mouse button pressed on the list, at (x, y) in pixels within the list.
    void onMousePressed(Qt::MouseButton button, int x, int y, bool selectionBeforePress);
    void hideCommandBar();

signals:
    // LocatePlayingRow wants the history list loaded (by the list files) before it looks.
    void historyRequested();

private:
    void onRowChosen();
    bool viewportMouse(const QMouseEvent& mouse);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void connectStatusLabels();

    MainForm& m_form;
    int m_colour = Gray;
    bool m_pressOffRows = false; // the last press was on no row
};

} // namespace tnk
