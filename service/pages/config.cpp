#include "service/pages/config.h"

namespace tnk::service {

ConfigValues defaultConfigValues(int port)
{
    const std::string engine = "http://localhost:" + std::to_string(port) + "/";
    ConfigValues v;
    v.searchUrl1 = engine + "m?lm=-1&word=";
    v.searchUrl2 = "&pn=";
    v.lyricUrl1 = engine + "lrc?word=";
    v.lyricUrl2 = "&pn=0";
    v.beginFlag = "[div class=\"lrc\"]";
    v.endFlag = "[div class=\"lrcend\"]";
    v.defaultSinger = "林夏";
    return v;
}

ConfigValues configValues(const ServiceOptions& options, int port)
{
    ConfigValues v = defaultConfigValues(port);
    // Only a present option replaces a default; a present empty string still replaces it.
    auto apply = [](std::string& target, const std::optional<std::string>& value) {
        if (value)
            target = *value;
    };
    apply(v.searchUrl1, options.searchUrl1);
    apply(v.searchUrl2, options.searchUrl2);
    apply(v.lyricUrl1, options.lyricUrl1);
    apply(v.lyricUrl2, options.lyricUrl2);
    apply(v.beginFlag, options.beginFlag);
    apply(v.endFlag, options.endFlag);
    apply(v.defaultSinger, options.defaultSinger);
    return v;
}

} // namespace tnk::service
