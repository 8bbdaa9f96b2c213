/*
 * Writes a short audio file for tests by generating a two-note sine tune and passing it through an
 * FFmpeg encoder and muxer. writeToneFile sets up the muxer, then opens the encoder, then adds a
 * stream copied from the opened encoder. It then loops: fill a fresh frame, send it, and drain
 * every ready packet into the file. Contexts owns the FFmpeg objects, so each early error return
 * releases whatever was allocated so far.
 */
#include "support/audiofiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <memory>

namespace tnk::test {

namespace {

struct Contexts
{
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~Contexts()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (output) {
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }
};

// Sample `i` of the tune: two notes a second apart, loud enough to survive any codec.
double tune(std::int64_t i, int rate)
{
    const double t = static_cast<double>(i) / rate;
    // The whole second picks the note: at rate 8000, sample 12000 gives t = 1.5, and second 1 is
    // odd, so the note is 660 Hz.
    const double frequency = (static_cast<std::int64_t>(t) % 2 == 0) ? 440.0 : 660.0;
    return 0.5 * std::sin(2 * M_PI * frequency * t);
}

void fill(AVFrame& frame, std::int64_t first)
{
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format));
    for (int i = 0; i < frame.nb_samples; ++i) {
        const double value = tune(first + i, frame.sample_rate);
        for (int c = 0; c < channels; ++c) {
            // Planar formats keep one plane per channel, indexed by sample. Interleaved formats
            // put all channels in plane 0, so with 2 channels, sample 3 of channel 1 lands at
            // index 7.
            const int index = planar ? i : i * channels + c;
            std::uint8_t* plane = frame.extended_data[planar ? c : 0];
            // 16-bit formats scale the ±0.5 signal to ±16383; every other format gets a float
            // written.
            if (frame.format == AV_SAMPLE_FMT_S16 || frame.format == AV_SAMPLE_FMT_S16P)
                reinterpret_cast<std::int16_t*>(plane)[index] = static_cast<std::int16_t>(value * 32767);
            else
                reinterpret_cast<float*>(plane)[index] = static_cast<float>(value);
        }
    }
}

bool drain(Contexts& c)
{
    // Takes packets until the encoder has none ready or is fully flushed (a negative return), so
    // true means every pending packet was written.
    while (avcodec_receive_packet(c.encoder, c.packet) >= 0) {
        // Packet times arrive in the encoder's 1/sampleRate units and must move to the stream's
        // time base, which the muxer may have changed while writing the header.
        av_packet_rescale_ts(c.packet, c.encoder->time_base, c.output->streams[0]->time_base);
        c.packet->stream_index = 0;
        if (av_interleaved_write_frame(c.output, c.packet) < 0)
            return false;
    }
    return true;
}

std::string openEncoder(Contexts& c, const std::string& encoder, int sampleRate, int channels)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!codec)
        return "no encoder " + encoder;
    c.encoder = avcodec_alloc_context3(codec);
    c.encoder->sample_rate = sampleRate;
    c.encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c.encoder->ch_layout, channels);
    c.encoder->bit_rate = 32000 * channels;
    c.encoder->time_base = AVRational{1, sampleRate};
    // Needs c.output already allocated. The flag must be set before avcodec_open2 so the codec
    // setup goes into extradata instead of each packet.
    if (c.output->oformat->flags & AVFMT_GLOBALHEADER)
        c.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c.encoder, codec, nullptr) < 0)
        return "cannot open encoder " + encoder;
    return {};
}

} // namespace

std::string writeToneFile(const std::string& path, const std::string& muxer, const std::string& encoder,
                          int sampleRate, int channels, double seconds)
{
    Contexts c;
    if (avformat_alloc_output_context2(&c.output, nullptr, muxer.c_str(), path.c_str()) < 0)
        return "no muxer " + muxer;
    if (std::string error = openEncoder(c, encoder, sampleRate, channels); !error.empty())
        return error;
    AVStream* stream = avformat_new_stream(c.output, nullptr);
    avcodec_parameters_from_context(stream->codecpar, c.encoder);
    stream->time_base = c.encoder->time_base;
    if (avio_open(&c.output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(c.output, nullptr) < 0)
        return "cannot write " + path;
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    // Codecs that accept any frame size report 0; they get 1024 samples per frame.
    const int frameSize = c.encoder->frame_size > 0 ? c.encoder->frame_size : 1024;
    // For example, 2.5 s at 8000 Hz is 20000 samples. With 1024-sample frames the loop runs 20
    // times and the last frame ends at 20480, so the tune is rounded up to whole frames.
    const auto total = static_cast<std::int64_t>(seconds * sampleRate);
    for (std::int64_t done = 0; done < total; done += frameSize) {
        // Drops the previous frame's buffer and layout so that av_frame_get_buffer allocates a
        // fresh one.
        av_frame_unref(c.frame);
        c.frame->nb_samples = frameSize;
        c.frame->format = c.encoder->sample_fmt;
        c.frame->sample_rate = sampleRate;
        av_channel_layout_copy(&c.frame->ch_layout, &c.encoder->ch_layout);
        if (av_frame_get_buffer(c.frame, 0) < 0)
            return "out of memory";
        fill(*c.frame, done);
        c.frame->pts = done;
        if (avcodec_send_frame(c.encoder, c.frame) < 0 || !drain(c))
            return "cannot encode";
    }
    // A null frame flushes the encoder, and the final drain writes its delayed packets before the
    // trailer.
    if (avcodec_send_frame(c.encoder, nullptr) < 0 || !drain(c) || av_write_trailer(c.output) < 0)
        return "cannot finish " + path;
    return {};
}

} // namespace tnk::test
