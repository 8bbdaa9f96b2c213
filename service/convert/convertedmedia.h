#pragma once

#include "service/convert/converter.h"
#include "service/http/message.h"
#include "service/library/library.h"

namespace tnk::service {

// The query that asks the media host for a song converted: "/media/<path>?as=opus".
constexpr const char* ConvertedQueryValue = "opus";

// Answers GET and HEAD for a library song converted to Opus in WebM. A finished conversion comes
// from the cache like any file, Range included; otherwise the conversion is followed as it goes,
// in chunks, and a file FFmpeg cannot decode gives an answer that ends with no bytes. 404 when the
// song's file is gone, 503 when conversions cannot run. A HEAD starts no conversion.
void answerConverted(Converter& converter, const Library& library, const Song& song, const Request& request,
                     Response& response);

} // namespace tnk::service
