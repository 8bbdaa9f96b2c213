/*
 * Shows real Qt message, input and file boxes on the stored parent widget, after normalising texts
 * and translating filters into Qt's form. Each box runs modally, through exec or a static
 * QFileDialog call, and its result is mapped back to the interface's terms: an Answer, the typed
 * text, or a chosen path. Message and input boxes share the title fallback and the CR-to-newline
 * step.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace tnk {

QString defaultDialogTitle()
{
    return u"Tunoka"_s;
}

QString dialogText(const QString& text)
{
    QString shown = text;
    // CRLF pairs are replaced first, so "a\r\nb" becomes "a\nb" with one break rather than two.
    shown.replace(u"\r\n"_s, u"\n"_s);
    shown.replace(u'\r', u'\n');
    return shown;
}

Dialogs::Answer QtDialogs::MsgBox(const QString& text, Buttons buttons, const QString& title)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(title.isEmpty() ? defaultDialogTitle() : title);
    box.setText(dialogText(text));
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        // Closing the box with its title-bar button counts as its escape choice.
        return buttons == Buttons::YesNo ? Answer::No
                                         : (buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel);
    }
}

QString QtDialogs::InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                            std::optional<QPoint> position)
{
    QInputDialog box(m_parent);
    box.setWindowTitle(title.isEmpty() ? defaultDialogTitle() : title);
    box.setLabelText(dialogText(prompt));
    box.setTextValue(defaultText);
    if (position)
        box.move(*position);
    // Any rejection, by Escape or by closing, gives an empty text, as does accepting an empty
    // field.
    if (box.exec() != QDialog::Accepted)
        return QString();
    return box.textValue();
}

} // namespace tnk

namespace tnk {

QString qtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Parts are read as description and pattern pairs, and an unpaired last part is dropped; for
    // example "(*.tnk)|*.tnk|(*.*)|*.*" gives "(*.tnk) (*.tnk);;(*.*) (*.*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries << parts.at(i) % u" ("_s % QString(parts.at(i + 1)).replace(u';', u' ') % u')';
    return entries.join(u";;"_s);
}

QString QtDialogs::GetOpenFileName(const QString& filter, const QString& initialName)
{
    return QFileDialog::getOpenFileName(m_parent, QString(), initialName, qtFileFilter(filter));
}

QString QtDialogs::GetSaveFileName(const QString& filter, const QString& proposedName)
{
    return QFileDialog::getSaveFileName(m_parent, QString(), proposedName, qtFileFilter(filter));
}

} // namespace tnk
