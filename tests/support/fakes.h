#pragma once

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/lifetime.h"
#include "platform/machinenumber.h"
#include "platform/networkstate.h"
#include "platform/texteditor.h"
#include "search/linkchecker.h"

#include <QQueue>
#include <QStringList>
#include <functional>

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
    // Answers of the file dialogs: the queued path, or cancel (empty) when none is queued.
    QQueue<QString> fileNames;
    QStringList proposedNames;
    QStringList filters; // of every file dialog shown, in order
    QString GetOpenFileName(const QString& filter, const QString& initialName) override
    {
        proposedNames << initialName;
        filters << filter;
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    QString GetSaveFileName(const QString& filter, const QString& proposedName) override
    {
        proposedNames << proposedName;
        filters << filter;
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
};

class RecordingClipboard : public Clipboard
{
public:
    QStringList texts;
    void setText(const QString& text) override { texts << text; }
};

class RecordingLifetime : public Lifetime
{
public:
    int endCalls = 0;
    void endProgram() override { ++endCalls; }
    bool ending() const override { return endCalls > 0; }
};

// A clock that stands still until the test moves it.
class FakeClock : public Clock
{
public:
    QDateTime time = QDateTime(QDate(2005, 3, 12), QTime(12, 41, 18, 910));
    QDateTime now() const override { return time; }
};

// Records the files that would have opened in the text editor.
class RecordingTextEditor : public TextEditor
{
public:
    QStringList opened;
    void open(const QString& path) override { opened << path; }
};

// Records every link asked about and answers with `answer` (every link valid unless set), and
// every list of links announced ahead.
class RecordingLinkChecker : public LinkChecker
{
public:
    QStringList checked;
    QList<QStringList> announced;
    std::function<int(const QString&)> answer = [](const QString&) {
        return 1;
    };
    int chkSongUrl(const QString& url) override
    {
        checked << url;
        return answer(url);
    }
    void expectChecks(const QStringList& links) override { announced << links; }
};

} // namespace tnk::test
