/*
 * Reads the service's configuration answer. The text is lower-cased and has its outer blanks
 * trimmed, then split into backslash-separated records of key "|@|" value. Known keys are copied
 * into a ServiceConfiguration, and the four search addresses have "&amp;" turned back into "&".
 * The outcome tells the caller whether start-up goes on, ends, or ends after an error.
 */
#include "configanswer.h"

#include "textutil.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// Takes its argument by value, so the caller's string is left unchanged. Only the search-address
// values pass through it.
QString unescapeAmp(QString value)
{
    value.replace(u"&amp;"_s, u"&"_s);
    return value;
}

} // namespace

QString configAnswerText(const QString& innerHTML)
{
    return trimBlanks(innerHTML.toLower());
}

ConfigOutcome readConfigAnswer(const QString& text, ServiceConfiguration& config)
{
    const QString recordSeparator = u"\\"_s;
    const QString keySeparator = u"|@|"_s;
    // The record separator is checked before the key separator. Text with "|@|" but no backslash,
    // or an empty answer, therefore ends silently rather than showing an error.
    if (!text.contains(recordSeparator))
        return ConfigOutcome::EndSilently;
    if (!text.contains(keySeparator))
        return ConfigOutcome::ShowErrorAndEnd;

    const QStringList records = text.split(recordSeparator);
    for (const QString& record : records) {
        // Text that ends in a backslash splits into a last empty record, which stops the loop
        // here.
        if (record.isEmpty())
            break; // an empty record ends the list
        const QStringList parts = record.split(keySeparator);
        if (parts.size() < 2)
            continue; // a record without a value sets nothing
        const QString& key = parts.at(0);
        const QString& value = parts.at(1); // a further separator would cut the value here
        // Keys are compared in lower case because configAnswerText has already lower-cased the
        // whole answer, values included. For example, "strbeginflag|@|<b>\restart|@|true" sets
        // strbeginflag to "<b>" and then returns Restart.
        if (key == u"strsearchurl1")
            config.strsearchurl1 = unescapeAmp(value);
        else if (key == u"strsearchurl2")
            config.strsearchurl2 = unescapeAmp(value);
        else if (key == u"strsearchlyric1")
            config.strsearchlyric1 = unescapeAmp(value);
        else if (key == u"strsearchlyric2")
            config.strsearchlyric2 = unescapeAmp(value);
        else if (key == u"strbeginflag")
            config.strbeginflag = value;
        else if (key == u"strendflag")
            config.strendflag = value;
        else if (key == u"defaultsinger")
            config.defaultsinger = value;
        else if (key == u"restart" && value == u"true")
            return ConfigOutcome::Restart;
    }
    return ConfigOutcome::Applied;
}

} // namespace tnk
