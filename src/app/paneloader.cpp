#include "paneloader.h"

#include "browser/browser.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

using namespace Qt::StringLiterals;

namespace tnk {

QString paneModuleFileName()
{
    return QStringLiteral(TUNOKA_PANE_MODULE);
}

QString paneModulePath(const QString& programFolder)
{
    const QString installed = programFolder + u"/../lib/tunoka/"_s + paneModuleFileName();
    if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    return programFolder + u'/' + paneModuleFileName();
}

PaneFactory loadPaneModule(const QString& path, QString& error)
{
    using Create = QObject* (*)();
    // The module stays loaded when `module` goes (only unload() would unload it): the panes' code
    // runs until the program ends. Every symbol is bound at load, so that a module that does not
    // fit the program fails here rather than at its first call.
    QLibrary module(path);
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    const auto create = reinterpret_cast<Create>(module.resolve("tunokaCreatePane"));
    if (!create) {
        error = module.errorString();
        return {};
    }
    return [create] {
        return std::unique_ptr<Browser>(qobject_cast<Browser*>(create()));
    };
}

} // namespace tnk
