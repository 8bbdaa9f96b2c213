#pragma once

// Questions to a real pane's page, asked in the page's own script world. Header-only so that it
// adds no link dependency to the support library.

#include "panes/pagebrowser.h"

#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QtMath>

namespace tnk::test {

// The value of `script` in the pane's page; invalid when the page does not answer within 10 s.
inline QVariant paneValue(PageBrowser& pane, const QString& script)
{
    QVariant result;
    bool done = false;
    pane.page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return {};
    return result;
}

// A number the page's script gives, or NaN when the page does not answer in time.
inline double paneNumber(PageBrowser& pane, const QString& script)
{
    const QVariant v = paneValue(pane, script);
    return v.isValid() ? v.toDouble() : qQNaN();
}

// The player page's audio time in seconds while it plays; -1 while it is paused or missing.
inline double playingAudioTime(PageBrowser& pane)
{
    return paneNumber(pane, QStringLiteral("(function(){var a=document.getElementById('player');"
                                           "return a && !a.paused ? a.currentTime : -1;})()"));
}

// The player page's audio time in seconds, playing or not; -1 without audio.
inline double audioTime(PageBrowser& pane)
{
    return paneNumber(pane, QStringLiteral("(function(){var a=document.getElementById('player');"
                                           "return a ? a.currentTime : -1;})()"));
}

} // namespace tnk::test
