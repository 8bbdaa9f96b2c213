/*
 * Fills a ClientSettings with the strings the build defines as macros, so every call to compiledIn
 * returns the same build-time values.
 */
#include "clientsettings.h"

#include "buildconfig.h"

namespace tnk {

ClientSettings ClientSettings::compiledIn()
{
    ClientSettings s;
    s.serviceBase = QStringLiteral(TUNOKA_SERVICE_BASE);
    s.homePageUrl = QStringLiteral(TUNOKA_HOME_URL);
    s.makerDomain = QStringLiteral(TUNOKA_MAKER_DOMAIN);
    s.engineDomain = QStringLiteral(TUNOKA_ENGINE_DOMAIN);
    s.splashPage = QStringLiteral(TUNOKA_SPLASH_PAGE);
    return s;
}

} // namespace tnk
