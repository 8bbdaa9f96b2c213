#pragma once

#include <QPoint>
#include <QString>
#include <optional>

class QWidget;

namespace tnk {

// Message and input boxes. Logic asks through this interface so that tests can script the answers.
// Texts break lines with a single CR, as the client's messages are written.
class Dialogs
{
public:
    enum class Buttons
    {
        Ok,
        OkCancel,
        YesNo,
        YesNoCancel
    };
    enum class Answer
    {
        Ok,
        Cancel,
        Yes,
        No
    };

    virtual ~Dialogs() = default;

    // Title "Tunoka" unless another is given.
    virtual Answer MsgBox(const QString& text, Buttons buttons = Buttons::Ok,
                          const QString& title = QString()) = 0;
    // Gives the typed text, or an empty text on Cancel. `position` is the box's top-left in screen pixels.
    virtual QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                             std::optional<QPoint> position = std::nullopt) = 0;

    // File dialogs; an empty text when the user cancels. `filter` is in the "(*.tnk)|*.tnk" form
    // (description, "|", pattern, pairs joined by "|").
    virtual QString GetOpenFileName(const QString& filter, const QString& initialName) = 0;
    virtual QString GetSaveFileName(const QString& filter, const QString& proposedName) = 0;
};

// The application's title, used where a box names no other.
QString defaultDialogTitle();

// Turns the client's CR line breaks into line breaks a widget shows.
QString dialogText(const QString& text);

// Turns a "(*.tnk)|*.tnk" filter into the form Qt's file dialogs take: "(*.tnk) (*.tnk)".
QString qtFileFilter(const QString& filter);

// Real boxes on screen.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    Answer MsgBox(const QString& text, Buttons buttons, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     std::optional<QPoint> position) override;
    QString GetOpenFileName(const QString& filter, const QString& initialName) override;
    QString GetSaveFileName(const QString& filter, const QString& proposedName) override;

private:
    QWidget* m_parent;
};

} // namespace tnk
