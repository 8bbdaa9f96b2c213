#pragma once

#include "platform/dialogs.h"
#include "platform/lifetime.h"
#include "platform/machinenumber.h"
#include "platform/networkstate.h"

#include <QQueue>
#include <QStringList>

namespace tnk::test {

// A network state the test switches.
class FakeNetwork : public NetworkState
{
public:
    bool online = true;
    bool IsOnline() const override { return online; }
};

class FakeMachine : public MachineNumber
{
public:
    qint32 serial = 0;
    qint32 GetVolumeSerial(const QString&) const override { return serial; }
};

// Records every box and answers from a script; an empty script answers Ok / Yes / the default text.
class ScriptedDialogs : public Dialogs
{
public:
    struct Shown
    {
        QString text;
        Buttons buttons;
        QString title;
    };
    QList<Shown> shown;
    QQueue<Answer> answers;
    QQueue<QString> inputs;

    Answer MsgBox(const QString& text, Buttons buttons, const QString& title) override
    {
        shown.append({text, buttons, title});
        if (!answers.isEmpty())
            return answers.dequeue();
        return buttons == Buttons::Ok || buttons == Buttons::OkCancel ? Answer::Ok : Answer::Yes;
    }
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     std::optional<QPoint>) override
    {
        shown.append({prompt, Buttons::OkCancel, title});
        return inputs.isEmpty() ? defaultText : inputs.dequeue();
    }
};

class RecordingLifetime : public Lifetime
{
public:
    int endCalls = 0;
    void endProgram() override { ++endCalls; }
    bool ending() const override { return endCalls > 0; }
};

} // namespace tnk::test
