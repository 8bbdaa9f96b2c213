#pragma once

#include <string>

namespace tnk::test {

// A song made for a test or a benchmark: `seconds` of a slow two-note tune, encoded with FFmpeg's
// encoder `encoder` ("wmav2", "real_144", ...) at `sampleRate` with `channels`, in the container
// of FFmpeg's muxer `muxer` ("asf", "rm"). Returns an empty text on success, else what failed.
std::string writeToneFile(const std::string& path, const std::string& muxer, const std::string& encoder,
                          int sampleRate, int channels, double seconds);

} // namespace tnk::test
