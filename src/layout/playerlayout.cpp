/*
 * Resizes and moves the main window, its player pane, button panel, list and lyric browser when
 * one of the five layout boxes changes, and sets whether the window stays above the others.
 * connectControls must run once for any handler to fire; after that the handlers chain through the
 * boxes' toggled signals: chkWidHei sets both zoom boxes, and each zoom handler checks chkWidHei
 * again once both are on. The window's size goes through MainForm's setFormSize in twips, widget
 * sizes are in pixels, and the helpers below convert at 15 twips a pixel.
 */
#include "playerlayout.h"

#include "platform/windowstack.h"
#include "browser/browser.h"
#include "shell/mainform.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

constexpr int TwipsPerPixel = 15;

int roundedPixels(int twips)
{
    // Rounds to the nearest pixel: 9000 twips gives 600, 8970 gives 598.
    return static_cast<int>(std::lround(twips / double(TwipsPerPixel)));
}

} // namespace

PlayerLayout::PlayerLayout(MainForm& form, WindowStack& windows) : m_form(form), m_windows(windows) {}

void PlayerLayout::connectControls()
{
    // toggled fires for setChecked from code as well as for clicks; setting a box to the value it
    // already has emits nothing, which keeps the handlers from looping.
    connect(m_form.chkMov, &QToolButton::toggled, this, [this] { chkMov_Click(); });
    connect(m_form.chkWidHei, &QToolButton::toggled, this, [this] { chkWidHei_Click(); });
    connect(m_form.chkZoomHeight, &QToolButton::toggled, this, [this] { chkZoomHeight_Click(); });
    connect(m_form.chkZoomWidth, &QToolButton::toggled, this, [this] { chkZoomWidth_Click(); });
    connect(m_form.chkLeftTop, &QToolButton::toggled, this, [this] { chkLeftTop_Click(); });
}

void PlayerLayout::chkLeftTop_Click()
{
    SetOnTop(onTopValue());
    m_form.wbPlay.SetFocus();
}

void PlayerLayout::chkWidHei_Click()
{
    const bool value = m_form.chkWidHei->isChecked();
    // Each setChecked runs that box's handler only if its value actually changes.
    m_form.chkZoomWidth->setChecked(value);
    m_form.chkZoomHeight->setChecked(value);
    m_form.wbPlay.SetFocus();
}

void PlayerLayout::chkZoomWidth_Click()
{
    MainForm& f = m_form;
    if (f.chkZoomWidth->isChecked()) {
        f.setFormSize(NarrowWidthTwips, f.formHeightTwips);
    } else {
        f.setFormSize(FullWidthTwips, f.formHeightTwips);
        // The wide window is kept on the screen by the width it has at load, so its last
        // 25 twips may still lie beyond the right edge.
        const int maxLeft = screenWidthTwips() - WideWidthTwips;
        if (windowLeftTwips() > maxLeft)
            setWindowLeftTwips(maxLeft);
    }
    f.wbPlay.SetFocus();
    SetOnTop(onTopValue());
    checkWidHeiWhenBothZoomed();
}

void PlayerLayout::chkZoomHeight_Click()
{
    MainForm& f = m_form;
    const int pane = paneHeight();
    if (f.chkZoomHeight->isChecked()) {
        // The short window is the pane plus 38 pixels: a 400-pixel pane gives 438 × 15 = 6570
        // twips and a lyric browser 377 high.
        f.setFormSize(f.formWidthTwips, (pane + BeyondPane) * TwipsPerPixel);
        f.wbLyric.setHeight(pane - ShortLyricShortfall);
    } else {
        f.setFormSize(f.formWidthTwips, FullHeightTwips);
        // On a screen 1080 pixels high: 16200 − 9000 − 600 = 6600 twips, so the top is moved to y
        // 440 at most.
        const int maxTop = screenHeightTwips() - FullHeightTwips - BottomRoomTwips;
        if (windowTopTwips() > maxTop)
            setWindowTopTwips(maxTop);
        f.wbLyric.setHeight(FullLyricHeight);
    }
    f.wbPlay.SetFocus();
    SetOnTop(onTopValue());
    checkWidHeiWhenBothZoomed();
    // The list is sized for the full-height window, whatever the window's real height.
    setListHeight(FullHeightTwips / TwipsPerPixel - pane - ListBelowPane);
    setPanelHeight(f.List1->height() + PanelOtherwise);
}

void PlayerLayout::chkMov_Click()
{
    MainForm& f = m_form;
    // paneHeight here is still the old pane, read before setPaneHeight below changes it.
    if (f.formHeightTwips < (paneHeight() + BeyondPane) * TwipsPerPixel)
        f.setFormSize(f.formWidthTwips, (paneHeight() + BeyondPane) * TwipsPerPixel);

    if (f.chkMov->isChecked()) {
        setPaneHeight(static_cast<int>(f.wbPlay.Height()));
        f.wbPlay.setTop(WholePageTop);
        // Window pixels minus the new pane minus 112: a 9000-twip window (600 pixels) and a
        // 300-pixel pane give a list 188 high; with no room left, the window shrinks to the pane
        // plus 38 pixels.
        const int h = roundedPixels(f.formHeightTwips) - paneHeight() - BeyondPaneAndList;
        if (h > 0) {
            setListHeight(h);
            setPanelHeight(f.List1->height() + PanelAfterMov);
        } else {
            f.setFormSize(f.formWidthTwips, (paneHeight() + BeyondPane) * TwipsPerPixel);
        }
    } else {
        // Only the bottom strip of the player page shows: its controls, lower for RealMedia.
        const QString playing = f.lblPlaying->text();
        // A case-sensitive substring test anywhere in the label's text, not only at its end.
        const bool realMedia = playing.contains(u"rm"_s) || playing.contains(u"ram"_s);
        const int strip = realMedia ? RealMediaStrip : OtherMediaStrip;
        setPaneHeight(strip);
        // The negative top hides all of wbPlay but its bottom strip: wbPlay 400 high with a 65
        // strip gets top −335.
        f.wbPlay.setTop(strip - f.wbPlay.Height());
        const int h = roundedPixels(f.formHeightTwips) - paneHeight() - BeyondPaneAndList;
        if (h > 0) {
            setListHeight(f.formHeightTwips == FullHeightTwips ? h : h + ListExtra);
            setPanelHeight(f.List1->height() + PanelOtherwise);
        }
    }

    // A 600-pixel window gives a lyric browser 539 high.
    f.wbLyric.setHeight(roundedPixels(f.formHeightTwips) - LyricMargin);
    f.frmBtns->move(f.picWbPlay->x(), paneHeight() + PanelGap);
    f.List1->move(0, ListTop);
    f.txtSN->setFocus();
}

int PlayerLayout::windowLeftTwips() const
{
    return m_form.x() * TwipsPerPixel;
}

int PlayerLayout::windowTopTwips() const
{
    return m_form.y() * TwipsPerPixel;
}

void PlayerLayout::SetOnTop(int value)
{
    // onTopValue gives 0 exactly when chkLeftTop is checked, so the checked box keeps the window
    // above.
    m_windows.setKeepAbove(m_form, value == 0);
}

int PlayerLayout::onTopValue() const
{
    return 1 - (m_form.chkLeftTop->isChecked() ? 1 : 0);
}

void PlayerLayout::checkWidHeiWhenBothZoomed()
{
    if (m_form.chkZoomWidth->isChecked() && m_form.chkZoomHeight->isChecked())
        m_form.chkWidHei->setChecked(true);
}

int PlayerLayout::paneHeight() const
{
    return m_form.picWbPlay->height();
}

void PlayerLayout::setPaneHeight(int height)
{
    m_form.picWbPlay->resize(m_form.picWbPlay->width(), height);
}

void PlayerLayout::setListHeight(int height)
{
    m_form.List1->resize(m_form.List1->width(), height);
}

void PlayerLayout::setPanelHeight(int height)
{
    m_form.frmBtns->resize(m_form.frmBtns->width(), height);
}

void PlayerLayout::setWindowLeftTwips(int left)
{
    // Integer division drops the remainder: 19855 twips becomes 1323 pixels.
    m_form.move(left / TwipsPerPixel, m_form.y());
}

void PlayerLayout::setWindowTopTwips(int top)
{
    m_form.move(m_form.x(), top / TwipsPerPixel);
}

int PlayerLayout::screenWidthTwips() const
{
    return m_windows.screenSize(m_form).width() * TwipsPerPixel;
}

int PlayerLayout::screenHeightTwips() const
{
    return m_windows.screenSize(m_form).height() * TwipsPerPixel;
}

} // namespace tnk
