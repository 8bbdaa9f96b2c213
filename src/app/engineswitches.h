#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace tnk {

// Whether the web engine's switches, written as QTWEBENGINE_CHROMIUM_FLAGS holds them (separated
// by blanks), include `name`: "--name" or "-name", with or without "=value". "--disable-gpu" is not
// "--disable-gpu-compositing".
inline bool hasEngineSwitch(const QString& switches, QStringView name)
{
    for (QStringView token : QStringView(switches).split(u' ', Qt::SkipEmptyParts)) {
        token = token.trimmed();
        if (token.startsWith(u"--"))
            token = token.mid(2);
        else if (token.startsWith(u'-'))
            token = token.mid(1);
        else
            continue;
        if (token.startsWith(name) && (token.size() == name.size() || token.at(name.size()) == u'='))
            return true;
    }
    return false;
}

} // namespace tnk
