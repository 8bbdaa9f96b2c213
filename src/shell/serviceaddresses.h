#pragma once

#include <QString>

namespace tnk {

// Every address of the maker's service. Values are joined in as they are: nothing is
// percent-encoded, so a song URL with its own query adds keys to the service's query.
class ServiceAddresses
{
public:
    explicit ServiceAddresses(QString serviceBase) : m_base(std::move(serviceBase)) {}

    const QString& base() const { return m_base; }

    QString checkReg(const QString& myID) const;                           // 1
    QString playerStart(double wbPlayWidth, const QString& keyword) const; // 2
    QString lyricStart() const;                                            // 3
    QString play(const QString& myID, double wbPlayWidth, const QString& songUrl,
                 const QString& name) const;       // 4
    QString exitNotice(const QString& myID) const; // 5
    QString collect(const QString& myID, const QString& songUrl, const QString& name,
                    const QString& keyword) const;    // 6
    QString favouriteList(const QString& name) const; // 7
    QString renameNotice(const QString& myID, const QString& rowUrl,
                         const QString& newName) const;                    // 8
    QString sideFrame(const QString& zm) const;                            // 9
    QString albumFrame() const;                                            // 10
    QString printLyric() const;                                            // 11
    QString lyricLink(const QString& keyword, bool onlySearchLyric) const; // 12
    QString gridPicture() const;                                           // 13
    QString backgroundPicture() const;                                     // 14

private:
    QString m_base;
};

// The player's width as sent in wbPlayWidth: the pane's width less 4, in the shortest decimal
// form of the single-precision number ("284", "284.5").
QString wbPlayWidthText(double paneWidth);

} // namespace tnk
