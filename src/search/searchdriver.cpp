/*
 * Runs the song search bar. A press on the search button clears the shared stop flag, checks the
 * keyword and depth, and asks the harvester for pages 1 to depth in turn, leaving the loop once a
 * stop is requested. It then saves history, selects a row and emits the play or lyric-refresh
 * signals. The button's caption is the running state: any caption but IdleCaption means a search
 * is under way, so a second press only requests a stop. Keys and clicks on the keyword, depth and
 * status boxes come in through eventFilter.
 */
#include "searchdriver.h"

#include "harvester.h"
#include "platform/dialogs.h"
#include "shell/mainform.h"
#include "shell/textutil.h"
#include "songlist/songlist.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// The most pages one search reads; readDepth caps at it, and txtPgNum_Change writes its literal
// "20".
constexpr int MaxDepth = 20;
// cmdGO_MouseDown compares the button text with this caption to tell whether a search is running.
const QString IdleCaption = u"搜"_s;
const QString BusyCaption = u"停"_s;

// The leading whole number of a text ("12a" reads 12); nothing when it does not start with one.
std::optional<int> leadingNumber(const QString& text)
{
    const QString trimmed = trimBlanks(text);
    qsizetype digits = 0;
    // Only ASCII digits count, so digits of other scripts end the number. For example "  12a"
    // trims to "12a", stops after 2 digits and reads 12.
    while (digits < trimmed.size() && trimmed.at(digits).isDigit() && trimmed.at(digits).unicode() < 128)
        ++digits;
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    const long long value = trimmed.left(digits).toLongLong(&ok);
    // Values too large for toLongLong (ok false) and values above 2^30 both give 2^30, which is
    // always above MaxDepth.
    return ok ? std::optional<int>(int(std::min<long long>(value, 1 << 30))) : std::optional<int>(1 << 30);
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

SearchDriver::SearchDriver(MainForm& form, SongList& songs, Harvester& harvester)
    : m_form(form), m_songs(songs), m_harvester(harvester)
{
    MainForm& f = m_form;
    f.cmdGO->installEventFilter(this);
    // Keys reach the box or its line edit, depending on which one holds the focus.
    f.txtSN->installEventFilter(this);
    f.txtSN->lineEdit()->installEventFilter(this);
    f.txtPgNum->installEventFilter(this);
    f.txtInfo->installEventFilter(this);
    connect(f.txtSN, &QComboBox::activated, this, [this](int) { txtSN_Click(); });
    connect(f.cmbFormat, &QComboBox::activated, this, [this](int) { cmdGO_MouseDown(1); });
    connect(f.txtPgNum, &QLineEdit::textChanged, this, [this] { txtPgNum_Change(); });
}

void SearchDriver::cmdGO_MouseDown(int x)
{
    MainForm& f = m_form;
    MainState& state = f.state;
    if (x == 2)
        f.chkLockLyric->setChecked(false);
    if (f.cmdGO->text() != IdleCaption) {
        // A search is running: ask it to stop; it ends at its next check.
        state.stop.request();
        f.txtInfo->hide();
        f.cmdGO->setText(IdleCaption);
        return;
    }
    // Cleared before any page is asked for, so the loop does not stop at once because the previous
    // search ended with a request.
    state.stop.clear();
    f.txtInfo->show();
    f.txtInfo->setFocus();
    f.cmdGO->setText(BusyCaption);
    f.cmdCollect->setEnabled(true);

    QString keyword = trimBlanks(f.txtSN->currentText()).toLower();
    f.txtLyricKey->setCurrentText(f.txtSN->currentText());
    if (keyword.isEmpty()) {
        f.platform.dialogs.MsgBox(u"歌曲或歌手名不能为空。"_s, Dialogs::Buttons::Ok, u"错误"_s);
        state.stop.request();
        f.cmdGO->setText(IdleCaption);
        f.txtInfo->hide();
        return;
    }
    // Only the text between the first and second '=' is searched: "ab=cd=ef" gives "cd".
    if (keyword.contains(u'='))
        keyword = keyword.section(u'=', 1, 1);
    m_harvester.expectFirstPage(keyword);

    m_songs.setColour(SongList::Gray);
    m_songs.clear();
    state.songCount = -1;
    const int depth = readDepth();
    if (f.formHeightTwips == 4100)
        emit heightRestoreRequested();
    f.txtInfo->show();
    f.txtInfo->setText(u"正在搜索《"_s % keyword % u"》......"_s);

    // The harvester is told the last page while the loop runs and is set back to 0 afterwards.
    m_harvester.setLastPage(depth);
    for (int page = 1; page <= depth; ++page) {
        if (state.stop.requested())
            break;
        m_harvester.getSongName(keyword, page);
        // The box counts down the pages left; with depth 3 it shows "2", "1", "0". Each setText
        // runs txtPgNum_Change, which turns the final "0" into "1".
        f.txtPgNum->setText(QString::number(depth - page));
    }
    m_harvester.setLastPage(0);
    finishSearch(x);
}

int SearchDriver::readDepth()
{
    MainForm& f = m_form;
    // A box without a leading number is reset first, so the value read below is at least that "1".
    if (!leadingNumber(f.txtPgNum->text()))
        f.txtPgNum->setText(u"1"_s);
    int depth = leadingNumber(f.txtPgNum->text()).value_or(1);
    if (depth > MaxDepth) {
        f.platform.dialogs.MsgBox(u"深度最多为20."_s);
        depth = MaxDepth;
    }
    // A depth of 0 (box "0") becomes 1.
    return depth <= 0 ? 1 : depth;
}

void SearchDriver::finishSearch(int x)
{
    MainForm& f = m_form;
    if (m_songs.count() > 0) {
        const QString typed = f.txtSN->currentText();
        // A keyword is added to the list only once; the match is exact and case-sensitive.
        if (f.txtSN->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            f.txtSN->addItem(typed);
        emit historySaveRequested();
    }
    // The stop is requested whether the loop ran out or was stopped, so the caption and flag agree
    // for the next press.
    f.state.stop.request();
    f.cmdGO->setText(IdleCaption);
    f.txtInfo->hide();

    if (m_songs.count() > 0) {
        // Row 0 is selected first, and the row of the playing link replaces it when the list holds
        // that link.
        m_songs.select(0);
        const int playing = m_songs.rowOfUrl(f.lblPlaying->text());
        if (playing >= 0)
            m_songs.select(playing);
        if (f.chkPlayAtOnce->isChecked())
            emit playRequested();
    }
    // Press x 2 never refreshes the lyrics here; it also unchecked the lock when the search began.
    if (f.chkLockLyric->isChecked() && x != 2 && f.chkPlayAtOnce->isChecked())
        emit lyricRefreshRequested();
    else
        f.txtLyricKey->setCurrentText(f.txtSN->currentText());
}

void SearchDriver::txtSN_Click()
{
    MainForm& f = m_form;
    f.txtSN->setToolTip(u"按F1键以 \""_s % f.txtLyricKey->currentText() % u"\" 为关键字搜索歌词"_s);
    f.txtLyricKey->setToolTip(u"按F1键以关键词"_s % f.txtSN->currentText() % u"搜索歌词"_s);
    cmdGO_MouseDown(1);
}

void SearchDriver::txtPgNum_Change()
{
    QLineEdit* box = m_form.txtPgNum;
    const QString text = box->text();
    if (text.isEmpty()) {
        box->setText(u"1"_s);
        return;
    }
    const char16_t first = text.at(0).unicode();
    // Non-digit first characters and a lone "0" become "1". Above 20, for example "25", the
    // tooltip is shown and the box becomes "20". Each setText re-enters this method, and both "1"
    // and "20" pass unchanged.
    if (first > u'9' || first < u'0') {
        box->setText(u"1"_s);
        return;
    }
    if (text == u"0") {
        box->setText(u"1"_s);
        return;
    }
    const std::optional<int> value = leadingNumber(text);
    if (value && (*value > MaxDepth || *value < 0)) {
        m_form.platform.dialogs.MsgBox(box->toolTip());
        box->setText(u"20"_s);
    }
}

bool SearchDriver::txtSNKey(int key)
{
    MainForm& f = m_form;
    // Returning true consumes the key so the box does not also handle it.
    if (key == Qt::Key_F1) {
        f.txtSN->setCurrentText(f.txtLyricKey->currentText());
        return true;
    }
    if (isEnter(key)) {
        cmdGO_MouseDown(1);
        return true;
    }
    return false;
}

bool SearchDriver::txtPgNumKey(int key, const QString& text)
{
    if (isEnter(key)) {
        cmdGO_MouseDown(1);
        return true;
    }
    // Control characters count (Backspace, Esc, Ctrl+letters); keys without a character, Delete
    // and the focus keys are no character keys.
    if (text.isEmpty() || key == Qt::Key_Delete || key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return false;
    const char16_t code = text.at(0).unicode();
    // Digits return false and reach the box; any other character key is eaten after resetting the
    // box.
    if (code > u'9' || code < u'0') {
        // Any character but a digit leaves "1" in the box.
        m_form.txtPgNum->setText(u"1"_s);
        return true;
    }
    return false;
}

void SearchDriver::txtInfoKey(int key, const QString& text)
{
    // Any character key, and Esc, ask a running search to stop.
    if ((!text.isEmpty() && text.at(0).isPrint()) || key == Qt::Key_Escape)
        m_form.state.stop.request();
}

bool SearchDriver::eventFilter(QObject* watched, QEvent* event)
{
    MainForm& f = m_form;
    const QEvent::Type type = event->type();
    // Returning false lets the button still receive the press; x is the press's horizontal
    // position.
    if (watched == f.cmdGO && type == QEvent::MouseButtonPress) {
        // Run from the event loop once the press is through: the search waits for pages, and the
        // button must see its own release meanwhile.
        const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
        QTimer::singleShot(0, this, [this, x] { cmdGO_MouseDown(x); });
        return false;
    }
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Both the combo box and its line edit are watched, since either may hold the focus.
        if (watched == f.txtSN->lineEdit() || watched == f.txtSN)
            return txtSNKey(key->key());
        if (watched == f.txtPgNum)
            return txtPgNumKey(key->key(), key->text());
        // Keys on the status box are never consumed.
        if (watched == f.txtInfo)
            txtInfoKey(key->key(), key->text());
        return false;
    }
    // Double-click copies the lyric keyword into the keyword box.
    if (watched == f.txtSN->lineEdit() && type == QEvent::MouseButtonDblClick) {
        f.txtSN->setCurrentText(f.txtLyricKey->currentText());
        return true;
    }
    if (watched == f.txtSN->lineEdit() && type == QEvent::FocusIn)
        f.txtSN->setToolTip(f.txtSN->currentText());
    if (watched == f.txtInfo && type == QEvent::MouseButtonDblClick) {
        f.txtInfo->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tnk
