/*
 * Converts one song's audio into Opus in WebM, a few packets per call. The input is read through a
 * custom reader that preads at its own offset, with only a few demuxers allowed and no other files
 * or protocols. The best audio stream is decoded; its first frame sets up the WebM muxer and the
 * libopus encoder, each frame is resampled into a FIFO of 48 kHz interleaved floats, and whole
 * encoder frames are taken from the FIFO, encoded and muxed. The muxer writes through a custom
 * writer that passes each block to ConvertedOutput::write at its offset, flushed after each batch
 * of packets. At the end of the input, finish() drains decoder, resampler, FIFO and encoder, then
 * writes the trailer.
 */
#include "service/convert/transcoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tnk::service {

namespace {

constexpr int OutputRate = 48000;
// Bits per second for each output channel: a stereo output gets 96000 bit/s.
constexpr int BitsPerChannel = 48000;
// The buffer size of both the input and the output I/O contexts.
constexpr int IoBufferBytes = 64 * 1024;
// The demuxers of the formats a library holds (and of files misnamed as one of them). None of
// them opens another file; playlists and concatenations, which would, stay out.
constexpr const char* AllowedDemuxers = "asf,rm,mp3,mpeg,swf,wav,aac,ogg,flac,mov";

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct InputFile
{
    // `position` is this reader's own offset; pread never moves the descriptor's offset.
    int fd = -1;
    std::int64_t position = 0;
};

// Retries reads cut by a signal, maps a zero read to AVERROR_EOF and other failures to their
// errno.
int readInput(void* opaque, std::uint8_t* buffer, int size)
{
    auto* in = static_cast<InputFile*>(opaque);
    ssize_t n;
    do {
        n = ::pread(in->fd, buffer, static_cast<size_t>(size), in->position);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return AVERROR(errno);
    if (n == 0)
        return AVERROR_EOF;
    in->position += n;
    return static_cast<int>(n);
}

// Answers AVSEEK_SIZE with the file's current size and moves only `position`; SEEK_END with -128
// on a 1000-byte file gives 872, and a result below zero is refused.
std::int64_t seekInput(void* opaque, std::int64_t offset, int whence)
{
    auto* in = static_cast<InputFile*>(opaque);
    struct stat info
    {};
    if (::fstat(in->fd, &info) != 0)
        return AVERROR(errno);
    // The AVSEEK_FORCE bit is masked off, since every seek is a plain offset change here.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return info.st_size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += in->position;
        break;
    case SEEK_END:
        offset += info.st_size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    in->position = offset;
    return offset;
}

// A demuxer asking for another file or address gets nothing.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

// `size` is the furthest byte written so far, kept apart from `position` because the muxer seeks
// back to rewrite its head; `failed` records a refused write even when the muxer goes on.
struct OutputPosition
{
    ConvertedOutput* output = nullptr;
    std::int64_t position = 0;
    std::int64_t size = 0;
    bool failed = false;
};

// Writes the block at the current position, then advances it and raises `size` only if the
// position passed it.
int writeOutput(void* opaque, std::uint8_t* buffer, int size)
{
    auto* out = static_cast<OutputPosition*>(opaque);
    if (!out->output->write(buffer, static_cast<size_t>(size), static_cast<std::uint64_t>(out->position))) {
        out->failed = true;
        return AVERROR(EIO);
    }
    out->position += size;
    out->size = std::max(out->size, out->position);
    return size;
}

// SEEK_END and AVSEEK_SIZE go by the furthest byte written, not by the current position.
std::int64_t seekOutput(void* opaque, std::int64_t offset, int whence)
{
    auto* out = static_cast<OutputPosition*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return out->size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += out->position;
        break;
    case SEEK_END:
        offset += out->size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    out->position = offset;
    return offset;
}

AVIOContext* ioContext(void* opaque, bool write)
{
    // The buffer belongs to the context once made; it is freed here only when the context could
    // not be.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferBytes));
    if (!buffer)
        return nullptr;
    AVIOContext* io =
        write ? avio_alloc_context(buffer, IoBufferBytes, 1, opaque, nullptr, writeOutput, seekOutput)
              : avio_alloc_context(buffer, IoBufferBytes, 0, opaque, readInput, nullptr, seekInput);
    if (!io)
        av_free(buffer);
    return io;
}

void freeIo(AVIOContext*& io)
{
    if (io) {
        // Freed through io->buffer, which avio may have replaced since allocation.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

// What swr was set up for: a frame unlike it needs another set-up.
struct SampleShape
{
    int rate = 0;
    int format = -1;
    // The layout as the frames carried it, before an unspecified order was filled in for swr.
    AVChannelLayout layout{};

    bool matches(const AVFrame& frame) const
    {
        return rate == frame.sample_rate && format == frame.format &&
               av_channel_layout_compare(&layout, &frame.ch_layout) == 0;
    }
};

} // namespace

struct Transcoder::State
{
    InputFile inputFile;
    OutputPosition outputPosition;
    AVIOContext* inputIo = nullptr;
    AVIOContext* outputIo = nullptr;
    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    SampleShape resamplerInput;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* encoderFrame = nullptr;
    // A single plane, since interleaved float samples sit in one buffer.
    std::vector<std::uint8_t*> converted{nullptr}; // swr's output, interleaved
    int convertedCapacity = 0;
    int audioStream = -1;
    std::int64_t nextPts = 0;
    bool inputEnded = false;
    bool failed = false;

    ~State();
    bool openInput(int fd, std::string& error);
    bool openDecoder(std::string& error);
    bool openOutput(const AVFrame& first);
    bool openEncoder(int channels);
    bool setUpResampler(const AVFrame& frame);
    void decode(const AVPacket* packet);
    void takeFrame(const AVFrame& frame);
    void resample(const std::uint8_t** data, int samples);
    void encode(bool flush);
    void writePackets();
    Progress finish();
};

// The contexts go before the I/O contexts they use; with custom I/O neither format context frees
// its pb.
Transcoder::State::~State()
{
    if (converted[0])
        av_freep(&converted[0]);
    av_frame_free(&encoderFrame);
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (fifo)
        av_audio_fifo_free(fifo);
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerInput.layout);
    avcodec_free_context(&encoder);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    // The output is freed on its own: it may exist without a header written, and is never closed
    // as an input.
    if (output)
        avformat_free_context(output);
    freeIo(inputIo);
    freeIo(outputIo);
}

bool Transcoder::State::openInput(int fd, std::string& error)
{
    inputFile.fd = fd;
    inputIo = ioContext(&inputFile, false);
    input = avformat_alloc_context();
    if (!inputIo || !input) {
        error = "out of memory";
        return false;
    }
    // Custom I/O: the demuxer reads only through readInput and seekInput.
    input->pb = inputIo;
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    input->io_open = refuseOpen;
    // The demuxers allowed are named in AllowedDemuxers, and no protocol may be opened at all.
    input->format_whitelist = av_strdup(AllowedDemuxers);
    input->protocol_whitelist = av_strdup("none");
    const int opened = avformat_open_input(&input, nullptr, nullptr, nullptr);
    if (opened < 0) {
        error = "not a media file FFmpeg reads: " + errorText(opened);
        return false; // avformat_open_input freed the context
    }
    // Probing stream information reads some packets ahead; the demuxer keeps them for
    // av_read_frame.
    if (const int found = avformat_find_stream_info(input, nullptr); found < 0) {
        error = "no stream information: " + errorText(found);
        return false;
    }
    // The best audio stream by FFmpeg's own choice; a file with only video fails here.
    audioStream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioStream < 0) {
        error = "no audio stream";
        return false;
    }
    return openDecoder(error);
}

bool Transcoder::State::openDecoder(std::string& error)
{
    const AVStream* stream = input->streams[audioStream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        error = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
        return false;
    }
    decoder = avcodec_alloc_context3(codec);
    if (!decoder || avcodec_parameters_to_context(decoder, stream->codecpar) < 0) {
        error = "decoder not set up";
        return false;
    }
    // The decoder gets the stream's time base so that frame timestamps keep their meaning.
    decoder->pkt_timebase = stream->time_base;
    if (const int opened = avcodec_open2(decoder, codec, nullptr); opened < 0) {
        error = "decoder not opened: " + errorText(opened);
        return false;
    }
    // Only the chosen stream is read any further.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != audioStream)
            input->streams[i]->discard = AVDISCARD_ALL;
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    encoderFrame = av_frame_alloc();
    if (!packet || !frame || !encoderFrame) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool Transcoder::State::openEncoder(int channels)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libopus");
    if (!codec)
        return false;
    encoder = avcodec_alloc_context3(codec);
    if (!encoder)
        return false;
    encoder->sample_rate = OutputRate;
    encoder->sample_fmt = AV_SAMPLE_FMT_FLT;
    // One or two channels, in the default order for that count.
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = static_cast<std::int64_t>(BitsPerChannel) * channels;
    encoder->time_base = AVRational{1, OutputRate};
    // WebM wants the codec header in the stream parameters rather than in the packets.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0)
        return false;
    // The FIFO starts with room for four encoder frames and grows as samples are written.
    fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLT, channels, encoder->frame_size * 4);
    return fifo != nullptr;
}

bool Transcoder::State::openOutput(const AVFrame& first)
{
    // Only the container is made here; the file is written once the header is written below.
    if (avformat_alloc_output_context2(&output, nullptr, "webm", nullptr) < 0)
        return false;
    // Stereo at most: a 5.1 song becomes stereo, a mono one stays mono.
    const int channels = first.ch_layout.nb_channels >= 2 ? 2 : 1;
    if (!openEncoder(channels))
        return false;
    AVStream* stream = avformat_new_stream(output, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return false;
    // A wish only: the muxer may set its own time base in avformat_write_header, which is why
    // writePackets rescales.
    stream->time_base = encoder->time_base;
    outputIo = ioContext(&outputPosition, true);
    if (!outputIo)
        return false;
    output->pb = outputIo;
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The length goes into the head, so that a player streaming the file shows it from the start.
    output->duration = input->duration > 0 ? input->duration : 0;
    AVDictionary* options = nullptr;
    // The cluster time limit bounds how much audio waits in the muxer before a cluster is written
    // out.
    av_dict_set_int(&options, "cluster_time_limit", ClusterMilliseconds, 0);
    const int written = avformat_write_header(output, &options);
    av_dict_free(&options);
    // The head reaches the file, and so the followers, before any audio is encoded.
    avio_flush(outputIo);
    return written >= 0 && !outputPosition.failed;
}

bool Transcoder::State::setUpResampler(const AVFrame& input)
{
    swr_free(&resampler);
    AVChannelLayout inputLayout{};
    // swr needs a known channel order; an unspecified one is taken as the default for its count,
    // so two such channels become stereo.
    if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inputLayout, input.ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inputLayout, &input.ch_layout);
    const int made =
        swr_alloc_set_opts2(&resampler, &encoder->ch_layout, AV_SAMPLE_FMT_FLT, OutputRate, &inputLayout,
                            static_cast<AVSampleFormat>(input.format), input.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    if (made < 0 || swr_init(resampler) < 0)
        return false;
    resamplerInput.rate = input.sample_rate;
    resamplerInput.format = input.format;
    // The frame's own layout is recorded, not the filled-in one, so that matches() compares like
    // with like.
    av_channel_layout_uninit(&resamplerInput.layout);
    av_channel_layout_copy(&resamplerInput.layout, &input.ch_layout);
    return true;
}

// Resampled samples go into the FIFO, from which the encoder takes whole frames.
void Transcoder::State::resample(const std::uint8_t** data, int samples)
{
    // The room counts the samples swr still holds from earlier calls, so a flush with no input
    // still gets space.
    const int room = swr_get_out_samples(resampler, samples);
    if (room <= 0)
        return;
    // The buffer only grows; a smaller call reuses it.
    if (room > convertedCapacity) {
        av_freep(&converted[0]);
        if (av_samples_alloc(converted.data(), nullptr, encoder->ch_layout.nb_channels, room,
                             AV_SAMPLE_FMT_FLT, 0) < 0) {
            failed = true;
            return;
        }
        convertedCapacity = room;
    }
    const int made = swr_convert(resampler, converted.data(), room, data, samples);
    if (made > 0)
        av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted.data()), made);
}

void Transcoder::State::takeFrame(const AVFrame& decoded)
{
    // The output needs the first frame's channel count, so it is opened here rather than in
    // open().
    if (!output && !openOutput(decoded)) {
        failed = true;
        return;
    }
    if (!resampler || !resamplerInput.matches(decoded)) {
        // A stream whose format changes midway: what the old set-up holds goes out first.
        if (resampler)
            resample(nullptr, 0);
        if (!setUpResampler(decoded)) {
            failed = true;
            return;
        }
    }
    // The resampler reads the frame's planes as they are, planar or interleaved, per the format it
    // was set up with.
    resample(const_cast<const std::uint8_t**>(decoded.extended_data), decoded.nb_samples);
    encode(false);
}

// A null packet sends the decoder into draining, which finish() uses.
void Transcoder::State::decode(const AVPacket* input)
{
    // A damaged packet is passed over; the rest of the song still plays.
    if (avcodec_send_packet(decoder, input) < 0)
        return;
    // Each decoded frame goes through takeFrame before the next is asked for, reusing the same
    // frame.
    while (!failed && avcodec_receive_frame(decoder, frame) >= 0) {
        takeFrame(*frame);
        av_frame_unref(frame);
    }
}

void Transcoder::State::encode(bool flush)
{
    // 960 samples, 20 ms at 48 kHz, when the encoder states no frame size.
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 960;
    // Only whole frames go out, except on a flush, which sends the last short one too.
    while (!failed && (av_audio_fifo_size(fifo) >= frameSize || (flush && av_audio_fifo_size(fifo) > 0))) {
        const int samples = std::min(frameSize, av_audio_fifo_size(fifo));
        // Unreferencing first gives av_frame_get_buffer a frame with no buffer, as it requires.
        av_frame_unref(encoderFrame);
        encoderFrame->nb_samples = samples;
        encoderFrame->format = AV_SAMPLE_FMT_FLT;
        encoderFrame->sample_rate = OutputRate;
        av_channel_layout_copy(&encoderFrame->ch_layout, &encoder->ch_layout);
        if (av_frame_get_buffer(encoderFrame, 0) < 0 ||
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(encoderFrame->data), samples) != samples) {
            failed = true;
            return;
        }
        // Timestamps count samples at the 1/48000 time base: frames of 960 get pts 0, 960, 1920.
        encoderFrame->pts = nextPts;
        nextPts += samples;
        if (avcodec_send_frame(encoder, encoderFrame) < 0) {
            failed = true;
            return;
        }
        writePackets();
    }
}

void Transcoder::State::writePackets()
{
    while (!failed && avcodec_receive_packet(encoder, packet) >= 0) {
        // From the encoder's time base to the one the muxer chose for the single output stream.
        av_packet_rescale_ts(packet, encoder->time_base, output->streams[0]->time_base);
        packet->stream_index = 0;
        if (av_write_frame(output, packet) < 0)
            failed = true;
        av_packet_unref(packet);
    }
    // Each finished cluster reaches the readers at once.
    avio_flush(outputIo);
    // A write the muxer did not report as failed still fails the conversion.
    failed = failed || outputPosition.failed;
}

Transcoder::Progress Transcoder::State::finish()
{
    // Frames the decoder still holds may open the output; if none was ever decoded, there is
    // nothing to finish.
    decode(nullptr);
    if (!output || failed)
        return Progress::Failed;
    // Then the resampler's delayed samples, the FIFO's short remainder, and the encoder's own
    // delay, in that order, each feeding the next.
    resample(nullptr, 0);
    encode(true);
    if (!failed && avcodec_send_frame(encoder, nullptr) >= 0)
        writePackets();
    // The trailer may seek back and rewrite earlier bytes through seekOutput.
    if (failed || av_write_trailer(output) < 0)
        return Progress::Failed;
    avio_flush(outputIo);
    return outputPosition.failed ? Progress::Failed : Progress::Finished;
}

Transcoder::Transcoder(ConvertedOutput& output) : d(std::make_unique<State>())
{
    // Every encoded byte goes to this output; it must outlive the transcoder.
    d->outputPosition.output = &output;
}

Transcoder::~Transcoder() = default;

// Opens the input and its decoder only; the output waits for the first decoded frame.
bool Transcoder::open(int fd, std::string& error)
{
    return d->openInput(fd, error);
}

Transcoder::Progress Transcoder::step(int packets)
{
    // At most `packets` packets per call, stopping early at the end of the input or after a
    // failure.
    for (int i = 0; i < packets && !d->inputEnded && !d->failed; ++i) {
        // The end of the file and a read error both end the song: what was read is what plays.
        if (av_read_frame(d->input, d->packet) < 0) {
            d->inputEnded = true;
            break;
        }
        // Packets of discarded streams that still arrive are skipped.
        if (d->packet->stream_index == d->audioStream)
            d->decode(d->packet);
        av_packet_unref(d->packet);
    }
    if (d->failed)
        return Progress::Failed;
    // The call that meets the end of the input also finishes the output.
    return d->inputEnded ? d->finish() : Progress::More;
}

double Transcoder::inputSeconds() const
{
    // The container's duration is in AV_TIME_BASE units, so 180000000 gives 180 seconds; 0 when it
    // is unknown or nothing was opened.
    return d->input && d->input->duration > 0 ? static_cast<double>(d->input->duration) / AV_TIME_BASE : 0;
}

} // namespace tnk::service
