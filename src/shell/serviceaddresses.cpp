/*
 * Builds the service's addresses by joining the base with a page name and query values. Every
 * address is the base followed directly by a page or path, so the base has to end where a page
 * name may follow. Pages that take part in version checks or playing carry ClientVersion. The
 * player width is sent as text produced by wbPlayWidthText.
 */
#include "serviceaddresses.h"

#include "clientsettings.h"
#include "textutil.h"

using namespace Qt::StringLiterals;

namespace tnk {

QString wbPlayWidthText(double paneWidth)
{
    // The width goes to single precision before 4 is taken off, so its text is the shortest form
    // of that float: 288.0 gives "284", 288.5 gives "284.5".
    return shortSingleText(static_cast<float>(paneWidth) - 4.0f);
}

QString ServiceAddresses::checkReg(const QString& myID) const
{
    return m_base % u"checkReg_1005.asp?softVersion="_s % ClientVersion() % u"&act=1&cid="_s % myID;
}

QString ServiceAddresses::playerStart(double wbPlayWidth, const QString& keyword) const
{
    // The url key is sent with an empty value, followed directly by Sn and the keyword.
    return m_base % u"play.asp?softVersion="_s % ClientVersion() % u"&act=play&wbPlayWidth="_s %
           wbPlayWidthText(wbPlayWidth) % u"&url="_s % u"&Sn="_s % keyword;
}

QString ServiceAddresses::lyricStart() const
{
    return m_base % u"adv.asp"_s;
}

QString ServiceAddresses::play(const QString& myID, double wbPlayWidth, const QString& songUrl,
                               const QString& name) const
{
    // songUrl is joined in unencoded, so an ampersand inside it starts a new key before Sn.
    return m_base % u"play.asp?softVersion="_s % ClientVersion() % u"&act=play&cid="_s % myID %
           u"&wbPlayWidth="_s % wbPlayWidthText(wbPlayWidth) % u"&url="_s % songUrl % u"&Sn="_s % name;
}

QString ServiceAddresses::exitNotice(const QString& myID) const
{
    return m_base % u"checkreg.asp?cid="_s % myID % u"&act=9"_s;
}

QString ServiceAddresses::collect(const QString& myID, const QString& songUrl, const QString& name,
                                  const QString& keyword) const
{
    return m_base % u"checkReg.asp?act=7&cid="_s % myID % u"&url="_s % songUrl % u"&songname="_s % name %
           u"&txtSn="_s % keyword;
}

QString ServiceAddresses::favouriteList(const QString& name) const
{
    return m_base % u"listFavSong.asp?Qkey="_s % name;
}

QString ServiceAddresses::renameNotice(const QString& myID, const QString& rowUrl,
                                       const QString& newName) const
{
    return m_base % u"checkReg.asp?act=6&cid="_s % myID % u"&url="_s % rowUrl % u"&songname="_s % newName;
}

QString ServiceAddresses::sideFrame(const QString& zm) const
{
    return m_base % u"includeAdv.asp?zm="_s % zm;
}

QString ServiceAddresses::albumFrame() const
{
    return m_base % u"tnkatopLocalPhoto.asp"_s;
}

QString ServiceAddresses::printLyric() const
{
    return m_base % u"printLyric.asp"_s;
}

QString ServiceAddresses::lyricLink(const QString& keyword, bool onlySearchLyric) const
{
    // With onlySearchLyric the flag text is appended straight after the keyword, with no separator
    // or key of its own.
    return m_base % u"adv.asp?ZQV_SN="_s % keyword % (onlySearchLyric ? u"flagonlysearchlyric"_s : QString());
}

QString ServiceAddresses::gridPicture() const
{
    return m_base % u"tnkaimg/1616GeZi.gif"_s;
}

QString ServiceAddresses::backgroundPicture() const
{
    // The leading ".." climbs one level above the base path.
    return m_base % u"../mainimg/crvbg.gif"_s;
}

} // namespace tnk
