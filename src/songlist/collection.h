#pragma once

#include <QObject>

namespace tnk {

class MainForm;
class SongList;

// Collecting a song: the song playing or the selected row goes, under a name the user confirms,
// to the service's collection, whose page for that name then shows in the lyric pane.
class Collection : public QObject
{
    Q_OBJECT
public:
    // Wires cmdCollect.
    Collection(MainForm& form, SongList& songs);

    // The click handling of cmdCollect, also run by the key C on a list that is not green.
    void cmdCollect_Click();

private:
    // The name box: empty when the user cancels or leaves it empty.
    QString askName(const QString& proposed);

    MainForm& m_form;
    SongList& m_songs;
};

} // namespace tnk
