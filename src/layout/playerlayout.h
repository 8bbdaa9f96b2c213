#pragma once

#include <QObject>

namespace tnk {

class MainForm;
class WindowStack;

// The five small boxes at the top right of the player pane: the whole player page or only its
// control strip (chkMov), the narrow window (chkZoomWidth), the short window (chkZoomHeight), both
// at once (chkWidHei), and the window kept above the others (chkLeftTop).
//
// The window's own sizes and place are in twips, everything inside it in pixels, 15 twips a pixel.
class PlayerLayout : public QObject
{
    Q_OBJECT
public:
    static constexpr int WideWidthTwips = 8945;   // at load; keeps the wide window on the screen
    static constexpr int FullWidthTwips = 8970;   // chkZoomWidth cleared
    static constexpr int NarrowWidthTwips = 4485; // chkZoomWidth checked
    static constexpr int FullHeightTwips = 9000;
    static constexpr int BottomRoomTwips = 600;    // kept free below the full-height window
    static constexpr int BeyondPane = 38;          // window height needed beyond the player pane
    static constexpr int RealMediaStrip = 38;      // compact pane for RealMedia
    static constexpr int OtherMediaStrip = 65;     // compact pane for other media
    static constexpr int WholePageTop = -2;        // wbPlay's top when the page shows whole
    static constexpr int BeyondPaneAndList = 112;  // window height needed beyond the pane and the list
    static constexpr int LyricMargin = 61;         // window height the lyric browser cannot have
    static constexpr int FullLyricHeight = 513;    // lyric browser when the full height comes back
    static constexpr int ShortLyricShortfall = 23; // lyric browser this much below the pane height
    static constexpr int PanelAfterMov = 40;       // frmBtns this much taller than List1 after chkMov
    static constexpr int PanelOtherwise = 50;      // ... otherwise
    static constexpr int ListExtra = 35;           // extra list height when the window is not 9000 high
    static constexpr int PanelGap = 3;             // between the player pane and frmBtns
    static constexpr int ListTop = 40;             // List1's top in frmBtns after chkMov
    static constexpr int ListBelowPane = 110;      // List1 = 600 - pane - 110 after chkZoomHeight

    PlayerLayout(MainForm& form, WindowStack& windows);

    // Runs each box's handler whenever its value changes, by a click or from code: the handlers
    // set one another's values and rely on that.
    void connectControls();

    void chkMov_Click();
    void chkWidHei_Click();
    void chkZoomHeight_Click();
    void chkZoomWidth_Click();
    void chkLeftTop_Click();

    // The window's left and top edges in twips.
    int windowLeftTwips() const;
    int windowTopTwips() const;

private:
    // 0 puts the window above all others, any other value gives it the ordinary order.
    void SetOnTop(int value);
    int onTopValue() const;
    void checkWidHeiWhenBothZoomed();
    int paneHeight() const;
    void setPaneHeight(int height);
    void setListHeight(int height);
    void setPanelHeight(int height);
    void setWindowLeftTwips(int left);
    void setWindowTopTwips(int top);
    int screenWidthTwips() const;
    int screenHeightTwips() const;

    MainForm& m_form;
    WindowStack& m_windows;
};

} // namespace tnk
