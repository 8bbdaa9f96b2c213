#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tnk::service {

// Where a converted file's bytes go. The muxer writes in order while it streams; at the end it
// goes back to fill in the sizes, the duration and the seek index it left room for.
class ConvertedOutput
{
public:
    virtual ~ConvertedOutput() = default;
    // False when the bytes could not be kept: the conversion fails.
    virtual bool write(const std::uint8_t* data, std::size_t size, std::uint64_t offset) = 0;
};

// One song decoded with FFmpeg, resampled to 48 kHz and encoded as Opus in WebM, a step at a
// time so that a pool of threads can share many conversions. Nothing is written before the first
// audio frame decodes, so a file with no audio in it leaves the output empty.
class Transcoder
{
public:
    explicit Transcoder(ConvertedOutput& output);
    ~Transcoder();
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    // Reads the song from `fd`, which the caller keeps open while the transcoder lives. Only the
    // file's own bytes are read: the demuxers that would open other files or addresses are not
    // among those allowed. False, with `error` set, when the file holds no audio FFmpeg can read.
    bool open(int fd, std::string& error);

    enum class Progress
    {
        More,     // step again
        Finished, // the file is whole
        Failed,   // no audio decoded, or the output could not be written
    };
    // Reads up to `packets` packets of the input and writes what they give.
    Progress step(int packets);

    // The input's length as its header gives it, in seconds; 0 when unknown.
    double inputSeconds() const;

    // The WebM cluster length: a client gets its first audio once this much is encoded.
    static constexpr int ClusterMilliseconds = 1000;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace tnk::service
