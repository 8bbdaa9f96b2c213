#pragma once

#include <QString>
#include <optional>

namespace tnk {

// The values the service's configuration answer sets, named by their keys.
struct ServiceConfiguration
{
    QString strsearchurl1;
    QString strsearchurl2;
    QString strsearchlyric1;
    QString strsearchlyric2;
    QString strbeginflag;
    QString strendflag;
    std::optional<QString> defaultsinger; // the keyword for the search box, when the answer names one
};

enum class ConfigOutcome
{
    Applied,         // the records were read; start-up goes on
    EndSilently,     // the answer holds no record separator: the program ends without a word
    ShowErrorAndEnd, // records without any key/value separator: tell the user, then end
    Restart,         // the service asked the client to end at once
};

// Turns one element's innerHTML into the text the answer is read from: lower-cased, with
// blanks (only the blank character) cut at both ends.
QString configAnswerText(const QString& innerHTML);

// Reads the configuration answer (the text of the document's last element, as given by
// configAnswerText) into `config`. Records are applied in order; a "restart" record with the
// value "true" stops the reading and leaves later records unread.
ConfigOutcome readConfigAnswer(const QString& text, ServiceConfiguration& config);

} // namespace tnk
