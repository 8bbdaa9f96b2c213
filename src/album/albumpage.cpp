#include "albumpage.h"

#include "browser/browser.h"
#include "photopicker.h"
#include "platform/dialogs.h"
#include "platform/gbktext.h"
#include "shell/mainform.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {
// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.album.info=true").
Q_LOGGING_CATEGORY(lcAlbum, "tnk.album", QtWarningMsg)

constexpr int HeadLines = 81;
constexpr int KeydownBodyLine = 56;

// Text-area content: the browser decodes the references, so the posted value is the text itself.
QString escapeForTextArea(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

AlbumPage::AlbumPage(MainForm& form, LyricPage& lyricPage, QString dataFolder)
    : m_form(form), m_lyricPage(lyricPage), m_dataFolder(std::move(dataFolder))
{}

QString AlbumPage::albumFilePath() const
{
    return m_dataFolder + u"/tnkaAlbum.htm"_s;
}

void AlbumPage::Command1_Click()
{
    PhotoPicker picker(m_form.platform.dialogs, QDir::currentPath(), &m_form);
    QObject::connect(&picker, &PhotoPicker::confirmed, &picker,
                     [this, &picker] { cmdOK(picker.chosenPaths()); });
    picker.exec();
}

QString AlbumPage::fileList(const QStringList& photoPaths)
{
    QString list;
    for (const QString& path : photoPaths)
        list += path + u'|';
    return list.replace(u' ', u"%20"_s);
}

QStringList AlbumPage::mkCSSJS()
{
    // The lyric page's head does not depend on the page's inputs; only its first 81 lines are taken.
    QStringList lines = LyricPage::cssJsLines(QString(), QString(), 0).mid(0, HeadLines);
    lines[KeydownBodyLine - 1] =
        u"      {if(event.ctrlKey ==true || event.keyCode ==93|| event.altKey ==true || event.shiftKey ==true){return false;}}"_s;
    lines << u"<body>"_s;
    return lines;
}

QStringList AlbumPage::albumLines(const QString& serviceBase, const QStringList& photoPaths)
{
    QStringList lines = mkCSSJS();
    lines
        << u"<table width=\"300\" bgcolor=red><tr><td><form id=frm name=frm method=post action=\""_s +
               serviceBase +
               u"tnkatopLocalPhoto.asp\"><textarea cols=20 rows=15 id=Fn name=Fn wrap=VIRTUAL>"_s +
               escapeForTextArea(fileList(photoPaths)) +
               u"</textarea><input type=submit name=Submit class=fnt12 value=提交></form></td></tr></table>"_s;
    lines << u"</body></html>"_s;
    return lines;
}

void AlbumPage::cmdOK(const QStringList& photoPaths)
{
    albumFile = albumFilePath();
    m_form.state.albumMode = -1;
    m_form.wbLyric.Refresh();
    if (photoPaths.isEmpty())
        return;

    m_lyricPage.CssJS();
    m_form.wbLyric.Refresh();

    QString error;
    if (!writeAlbumFile(albumLines(m_form.settings.serviceBase, photoPaths), &error)) {
        qCInfo(lcAlbum, "album page not written: %s: %s", qUtf8Printable(albumFile), qUtf8Printable(error));
        m_form.platform.dialogs.MsgBox(u"相册页面保存失败："_s + QDir::toNativeSeparators(albumFile) + u'\r' +
                                       error);
    }
}

bool AlbumPage::writeAlbumFile(const QStringList& lines, QString* error) const
{
    // The data folder does not exist before the client first keeps a file in it.
    QDir().mkpath(m_dataFolder);
    QString text;
    for (const QString& line : lines)
        text += line + u"\r\n"_s;
    // Written beside the old page and renamed over it: a failed write leaves the old page whole.
    QSaveFile file(albumFile);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = toGbkFileBytes(text);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace tnk
