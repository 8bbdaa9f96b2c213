#pragma once

#include <QString>

namespace tnk {

// The client's version as sent to the service and shown in captions.
inline const QString& ClientVersion()
{
    static const QString version = QStringLiteral("1.067\u03b2");
    return version;
}

// The client's fixed values. The build bakes them in; tests construct their own.
struct ClientSettings
{
    QString serviceBase;  // http URL of the service's application folder, ending in "/"
    QString homePageUrl;  // the maker's home page; holds the word "corvane"
    QString makerDomain;  // shown in the window caption
    QString engineDomain; // domain of the search engine whose result pages are read
    QString splashPage;   // page the splash window loads out of view

    static ClientSettings compiledIn();
};

} // namespace tnk
