// Songs the player pane cannot play, converted by the media host: the transcoder on files the test
// makes with FFmpeg's encoders (WMA, ASF, RealAudio) and on damaged ones, the cache folder, and
// the real service streaming, caching and refusing what is not a library song.
#include "service/convert/convertcache.h"
#include "service/convert/transcoder.h"
#include "support/audiofiles.h"
#include "support/httpget.h"
#include "support/testservice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace tnk::service;
using tnk::test::HttpAnswer;
using tnk::test::httpGet;
using tnk::test::rawHttpGet;
using tnk::test::rawHttpRequest;
using tnk::test::TestService;
using tnk::test::writeToneFile;

namespace {

// What a listener hears in a converted file.
struct Heard
{
    QString error; // empty when the file was read
    QString format;
    QString codec;
    int rate = 0;
    int channels = 0;
    double seconds = 0;  // as the file's head gives it
    double heard = 0;    // the decoded audio's length
    double loudness = 0; // root mean square of the decoded samples
};

struct MemoryReader
{
    const QByteArray* bytes;
    qint64 position = 0;
};

int readMemory(void* opaque, std::uint8_t* buffer, int size)
{
    auto* in = static_cast<MemoryReader*>(opaque);
    const qint64 n = std::min<qint64>(size, in->bytes->size() - in->position);
    if (n <= 0)
        return AVERROR_EOF;
    std::memcpy(buffer, in->bytes->constData() + in->position, static_cast<size_t>(n));
    in->position += n;
    return static_cast<int>(n);
}

std::int64_t seekMemory(void* opaque, std::int64_t offset, int whence)
{
    auto* in = static_cast<MemoryReader*>(opaque);
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE)
        return in->bytes->size();
    const qint64 base = whence == SEEK_CUR ? in->position : whence == SEEK_END ? in->bytes->size() : 0;
    in->position = base + offset;
    return in->position;
}

double sampleAt(const AVFrame& frame, int channel, int i)
{
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format));
    const int index = planar ? i : i * frame.ch_layout.nb_channels + channel;
    const std::uint8_t* plane = frame.extended_data[planar ? channel : 0];
    if (frame.format == AV_SAMPLE_FMT_S16 || frame.format == AV_SAMPLE_FMT_S16P)
        return reinterpret_cast<const std::int16_t*>(plane)[index] / 32768.0;
    return reinterpret_cast<const float*>(plane)[index];
}

// Decodes every packet, as a player would.
void decodeAll(AVFormatContext* input, Heard& heard)
{
    const AVCodecParameters* parameters = input->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, parameters);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double squares = 0;
    qint64 samples = 0;
    if (avcodec_open2(decoder, codec, nullptr) >= 0) {
        while (av_read_frame(input, packet) >= 0) {
            avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                for (int i = 0; i < frame->nb_samples; ++i) {
                    const double v = sampleAt(*frame, 0, i);
                    squares += v * v;
                }
                samples += frame->nb_samples;
                av_frame_unref(frame);
            }
        }
    }
    heard.heard = decoder->sample_rate > 0 ? double(samples) / decoder->sample_rate : 0;
    heard.loudness = samples > 0 ? std::sqrt(squares / double(samples)) : 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
}

Heard listen(const QByteArray& bytes)
{
    Heard heard;
    MemoryReader reader{&bytes};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(65536));
    AVIOContext* io = avio_alloc_context(buffer, 65536, 0, &reader, readMemory, nullptr, seekMemory);
    AVFormatContext* input = avformat_alloc_context();
    input->pb = io;
    if (avformat_open_input(&input, nullptr, nullptr, nullptr) < 0) {
        heard.error = u"not a media file"_s;
    } else if (avformat_find_stream_info(input, nullptr) < 0 || input->nb_streams != 1) {
        heard.error = u"not one stream"_s;
    } else {
        const AVCodecParameters* parameters = input->streams[0]->codecpar;
        heard.format = QString::fromLatin1(input->iformat->name);
        heard.codec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
        heard.rate = parameters->sample_rate;
        heard.channels = parameters->ch_layout.nb_channels;
        heard.seconds = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0;
        decodeAll(input, heard);
    }
    avformat_close_input(&input);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return heard;
}

// The bytes a transcoder wrote: the file as it ends, and what a reader following the writes got.
class MemoryOutput : public ConvertedOutput
{
public:
    QByteArray file;
    QByteArray streamed; // the bytes in order, without the rewrites at the end

    bool write(const std::uint8_t* data, std::size_t size, std::uint64_t offset) override
    {
        const auto end = qsizetype(offset + size);
        if (file.size() < end)
            file.resize(end);
        std::memcpy(file.data() + offset, data, size);
        if (qsizetype(offset) == streamed.size())
            streamed.append(reinterpret_cast<const char*>(data), qsizetype(size));
        return true;
    }
};

// Converts a whole file in memory; the progress the last step gave (Failed when it did not open).
Transcoder::Progress convertFile(const QString& path, MemoryOutput& output)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    Transcoder transcoder(output);
    std::string error;
    Transcoder::Progress progress = Transcoder::Progress::Failed;
    if (fd >= 0 && transcoder.open(fd, error)) {
        while ((progress = transcoder.step(64)) == Transcoder::Progress::More) {
        }
    }
    if (fd >= 0)
        ::close(fd);
    return progress;
}

QStringList filesEndingWith(const QString& folder, const QString& suffix)
{
    return QDir(folder).entryList({u"*"_s + suffix}, QDir::Files);
}

// A WebM cluster's ID: the first audio of the file is in the first cluster.
const QByteArray ClusterId = QByteArray::fromHex("1f43b675");

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Noise, the same in every run.
QByteArray randomBytes(int size)
{
    QRandomGenerator random(20240601);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.generate());
    return bytes;
}

// The body of a chunked answer's raw bytes; `ended` tells whether the last chunk came, properly
// framed, with nothing after it.
QByteArray dechunk(const QByteArray& raw, bool& ended)
{
    QByteArray body;
    ended = false;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", at);
        bool ok = false;
        const qsizetype size = lineEnd < 0 ? 0 : raw.mid(at, lineEnd - at).toLongLong(&ok, 16);
        if (!ok)
            return body;
        at = lineEnd + 2;
        if (size == 0) {
            ended = raw.mid(at) == "\r\n";
            return body;
        }
        if (raw.mid(at + size, 2) != "\r\n")
            return body;
        body += raw.mid(at, size);
        at += size + 2;
    }
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestServiceConvert : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void formats_data();
    void formats();
    void damagedFiles_data();
    void damagedFiles();
    void cacheKeys();
    void cacheDropsTheLeastRecentlyUsed();

    void convertedOnceThenServedFromTheCache_data();
    void convertedOnceThenServedFromTheCache();
    void firstAudioBeforeTheEndAndALeavingClientStopsIt();
    void undecodableSongEndsTheAnswerEmpty();
    void onlyLibrarySongsAreConverted_data();
    void onlyLibrarySongsAreConverted();
    void headStartsNoConversion();
    void playerOffersTheConversionForLibrarySongsOnly_data();
    void playerOffersTheConversionForLibrarySongsOnly();

private:
    QString song(const QString& name) const { return m_library.filePath(name); }
    QByteArray mediaTarget(const QString& name) const
    {
        return "/media/" + QUrl::toPercentEncoding(name, "/");
    }

    QTemporaryDir m_library;
    QTemporaryDir m_outside;
    TestService m_service;
};

void TestServiceConvert::initTestCase()
{
    QVERIFY(m_library.isValid() && m_outside.isValid());
    av_log_set_level(AV_LOG_QUIET); // the damaged files are damaged on purpose
    struct Made
    {
        const char* name;
        const char* muxer;
        const char* encoder;
        int rate;
        int channels;
        double seconds;
    };
    const Made made[] = {
        {"歌手/夏夜.wma", "asf", "wmav2", 44100, 2, 6}, {"old.asf", "asf", "wmav1", 22050, 1, 6},
        {"real.ra", "rm", "real_144", 8000, 1, 6},      {"long.wma", "asf", "wmav2", 22050, 1, 600},
        {"second.wma", "asf", "wmav2", 22050, 1, 4},
    };
    QDir(m_library.path()).mkpath(u"歌手"_s);
    for (const Made& m : made) {
        const std::string error = writeToneFile(song(QString::fromUtf8(m.name)).toStdString(), m.muxer,
                                                m.encoder, m.rate, m.channels, m.seconds);
        QVERIFY2(error.empty(), error.c_str());
    }
    // The same RealAudio bytes under the other RealMedia name.
    QVERIFY(QFile::copy(song(u"real.ra"_s), song(u"real.rm"_s)));
    QVERIFY(writeBytes(song(u"bad.wma"_s), randomBytes(40000)));
    QVERIFY(QFile::copy(qEnvironmentVariable("TUNOKA_SOURCE_DIR") +
                            u"/data/demo-library/Mira Hale/Blue Window.mp3"_s,
                        song(u"song.mp3"_s)));
    // A song outside the library, reachable only through a link from inside.
    QVERIFY(QFile::copy(song(u"old.asf"_s), m_outside.filePath(u"secret.wma"_s)));
    QVERIFY(QFile::link(m_outside.filePath(u"secret.wma"_s), song(u"link.wma"_s)));

    QVERIFY2(m_service.start({u"--library"_s, m_library.path()}), qPrintable(m_service.errorString()));
}

void TestServiceConvert::formats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("lengthInHead"); // the source says how long it is
    QTest::newRow("WMA, stereo") << u"歌手/夏夜.wma"_s << 2 << true;
    QTest::newRow("ASF (WMA 1), mono") << u"old.asf"_s << 1 << true;
    QTest::newRow("RealAudio 1.0 as .ra") << u"real.ra"_s << 1 << false;
    QTest::newRow("RealAudio 1.0 as .rm") << u"real.rm"_s << 1 << false;
}

void TestServiceConvert::formats()
{
    QFETCH(QString, name);
    QFETCH(int, channels);
    QFETCH(bool, lengthInHead);
    MemoryOutput output;
    QCOMPARE(convertFile(song(name), output), Transcoder::Progress::Finished);

    const Heard heard = listen(output.file);
    QCOMPARE(heard.error, QString());
    QVERIFY2(heard.format.contains(u"webm"_s), qPrintable(heard.format));
    QCOMPARE(heard.codec, u"opus"_s);
    QCOMPARE(heard.rate, 48000);
    QCOMPARE(heard.channels, channels);
    // The whole tune, audible, and a head that says how long it is.
    QVERIFY2(std::abs(heard.heard - 6) < 0.1, qPrintable(QString::number(heard.heard)));
    QVERIFY2(std::abs(heard.seconds - 6) < 0.1, qPrintable(QString::number(heard.seconds)));
    QVERIFY2(heard.loudness > 0.2, qPrintable(QString::number(heard.loudness)));

    // A player that followed the writes got a file it plays whole, with the length in its head
    // from the start when the source gives one.
    const Heard followed = listen(output.streamed);
    QCOMPARE(followed.error, QString());
    QVERIFY(std::abs(followed.heard - heard.heard) < 0.001);
    if (lengthInHead)
        QVERIFY2(std::abs(followed.seconds - 6) < 0.1, qPrintable(QString::number(followed.seconds)));
}

void TestServiceConvert::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("seconds"); // < 0: nothing decodes and nothing is written
    const QByteArray wma = readAll(song(u"歌手/夏夜.wma"_s));
    QTest::newRow("random bytes") << randomBytes(20000) << -1.0;
    QTest::newRow("empty") << QByteArray() << -1.0;
    // The head up to the data object's own head (50 bytes), and not one packet.
    const qsizetype data = wma.indexOf(QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c"));
    QTest::newRow("WMA head, no audio") << wma.left(data + 50) << -1.0;
    // Playlists and concatenations name other files; they are never followed.
    QTest::newRow("playlist naming another file")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" +
                      QFile::encodeName(song(u"old.asf"_s)) + "\n#EXT-X-ENDLIST\n")
        << -1.0;
    QTest::newRow("concatenation naming another file")
        << QByteArray("ffconcat version 1.0\nfile '" + QFile::encodeName(song(u"old.asf"_s)) + "'\n") << -1.0;
    // What decodes plays: a cut file to its cut, a file with damage inside whole but the damage.
    QTest::newRow("cut in half") << wma.left(wma.size() / 2) << 3.0;
    QByteArray holed = wma;
    holed.replace(wma.size() / 2, 3000, randomBytes(3000));
    QTest::newRow("damage inside") << holed << 6.0;
}

void TestServiceConvert::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, seconds);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"song.wma"_s);
    QVERIFY(writeBytes(path, bytes));
    MemoryOutput output;
    const Transcoder::Progress progress = convertFile(path, output);
    if (seconds < 0) {
        QCOMPARE(progress, Transcoder::Progress::Failed);
        QCOMPARE(output.file.size(), 0);
        return;
    }
    QCOMPARE(progress, Transcoder::Progress::Finished);
    const Heard heard = listen(output.file);
    QCOMPARE(heard.error, QString());
    QVERIFY2(std::abs(heard.heard - seconds) < 0.6, qPrintable(QString::number(heard.heard)));
}

void TestServiceConvert::cacheKeys()
{
    struct stat info
    {};
    info.st_size = 1000;
    info.st_mtim = {1700000000, 5};
    const std::string key = ConvertCache::keyOf("/music/a.wma", info);
    QVERIFY(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(QString::fromStdString(key)).hasMatch());
    QCOMPARE(ConvertCache::keyOf("/music/a.wma", info), key);
    // A changed song, or another, is another file.
    struct stat changed = info;
    changed.st_size = 1001;
    QVERIFY(ConvertCache::keyOf("/music/a.wma", changed) != key);
    changed = info;
    changed.st_mtim.tv_nsec = 6;
    QVERIFY(ConvertCache::keyOf("/music/a.wma", changed) != key);
    QVERIFY(ConvertCache::keyOf("/music/b.wma", info) != key);
}

void TestServiceConvert::cacheDropsTheLeastRecentlyUsed()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"cache"_s);
    ConvertCache cache(folder.toStdString(), 1000);
    std::string error;
    QVERIFY2(cache.prepare(error), error.c_str());
    auto keepFile = [&](const std::string& key, qsizetype size) {
        CacheTemporary file = cache.create(key);
        return file.valid() && ::write(file.fd(), QByteArray(size, 'x').constData(), size_t(size)) == size &&
               cache.keep(file, key);
    };
    auto usedAgo = [&](const QString& name, int seconds) {
        const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - seconds, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(folder + u'/' + name), times, 0) == 0;
    };
    QVERIFY(keepFile("a", 400));
    QVERIFY(keepFile("b", 400));
    QVERIFY(usedAgo(u"a.webm"_s, 300));
    QVERIFY(usedAgo(u"b.webm"_s, 200));
    // Using "a" makes "b" the least recently used.
    struct stat info
    {};
    QVERIFY(cache.open("a", info).valid());
    QCOMPARE(info.st_size, off_t(400));
    QVERIFY(keepFile("c", 400));
    QCOMPARE(filesEndingWith(folder, u".webm"_s), (QStringList{u"a.webm"_s, u"c.webm"_s}));
    QCOMPARE(cache.size(), std::uint64_t(800));
    QVERIFY(!cache.open("b", info).valid());

    // A file over the whole bound is not kept either; nothing is left half written.
    keepFile("d", 1200);
    QVERIFY(cache.size() <= 1000);
    QCOMPARE(filesEndingWith(folder, u".part"_s), QStringList());

    // An unfinished file left by a crash goes at the next start, unless a conversion may still
    // be writing it.
    QVERIFY(writeBytes(folder + u"/old.1.part"_s, "x"));
    QVERIFY(writeBytes(folder + u"/new.2.part"_s, "x"));
    QVERIFY(usedAgo(u"old.1.part"_s, 7200));
    ConvertCache again(folder.toStdString(), 1000);
    QVERIFY(again.prepare(error));
    QCOMPARE(filesEndingWith(folder, u".part"_s), QStringList{u"new.2.part"_s});
}

void TestServiceConvert::convertedOnceThenServedFromTheCache_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("WMA in a folder") << u"歌手/夏夜.wma"_s;
    QTest::newRow("RealAudio") << u"real.ra"_s;
}

void TestServiceConvert::convertedOnceThenServedFromTheCache()
{
    QFETCH(QString, name);
    const QByteArray target = mediaTarget(name) + "?as=opus";
    const QStringList before = filesEndingWith(m_service.cacheDir(), u".webm"_s);

    // The first answer follows the conversion: chunks, no length, no ranges.
    const HttpAnswer first = rawHttpGet(m_service.port(), target);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.header("Content-Type"), QByteArray("audio/webm"));
    QCOMPARE(first.header("Transfer-Encoding"), QByteArray("chunked"));
    QCOMPARE(first.header("Accept-Ranges"), QByteArray("none"));
    bool ended = false;
    const Heard heard = listen(dechunk(first.body, ended));
    QVERIFY(ended);
    QCOMPARE(heard.error, QString());
    QCOMPARE(heard.codec, u"opus"_s);
    QVERIFY2(std::abs(heard.heard - 6) < 0.1, qPrintable(QString::number(heard.heard)));

    // Kept once in the cache folder, and from then on served from there like any file.
    QTRY_COMPARE(filesEndingWith(m_service.cacheDir(), u".webm"_s).size(), before.size() + 1);
    const HttpAnswer cached = httpGet(QUrl(m_service.rootUrl().chopped(1) + QString::fromLatin1(target)));
    QCOMPARE(cached.status, 200);
    QCOMPARE(cached.header("Accept-Ranges"), QByteArray("bytes"));
    QCOMPARE(cached.header("Content-Length").toLongLong(), cached.body.size());
    QCOMPARE(listen(cached.body).heard, heard.heard);
    const HttpAnswer part = rawHttpRequest(m_service.port(), "GET", target, {"Range: bytes=100-199"});
    QCOMPARE(part.status, 206);
    QCOMPARE(part.body, cached.body.mid(100, 100));
    QCOMPARE(filesEndingWith(m_service.cacheDir(), u".webm"_s).size(), before.size() + 1);
}

void TestServiceConvert::firstAudioBeforeTheEndAndALeavingClientStopsIt()
{
    // Ten minutes of audio take far longer to convert than the first cluster.
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, m_service.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET " + mediaTarget(u"long.wma"_s) + "?as=opus HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray received;
    QDeadlineTimer deadline(10000);
    while (!received.contains(ClusterId) && !deadline.hasExpired() && socket.waitForReadyRead(1000))
        received += socket.readAll();
    QVERIFY2(received.contains(ClusterId), received.left(200).constData());
    QVERIFY(received.startsWith("HTTP/1.1 200"));
    // Audio came while the conversion was still under way.
    QCOMPARE(filesEndingWith(m_service.cacheDir(), u".part"_s).size(), 1);

    // The client goes: the conversion stops and leaves nothing behind.
    socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(filesEndingWith(m_service.cacheDir(), u".part"_s).size(), 0, 30000);
    const HttpAnswer head = rawHttpRequest(m_service.port(), "HEAD", mediaTarget(u"long.wma"_s) + "?as=opus");
    QCOMPARE(head.header("Accept-Ranges"), QByteArray("none")); // not in the cache
}

void TestServiceConvert::undecodableSongEndsTheAnswerEmpty()
{
    const HttpAnswer answer = httpGet(QUrl(m_service.rootUrl() + u"media/bad.wma?as=opus"_s));
    QCOMPARE(answer.error, QString());
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body.size(), 0);
    // Ended with the last chunk, as any stream ends, not by a broken connection.
    const HttpAnswer raw = rawHttpGet(m_service.port(), "/media/bad.wma?as=opus");
    QCOMPARE(raw.header("Transfer-Encoding"), QByteArray("chunked"));
    QCOMPARE(raw.body, QByteArray("0\r\n\r\n"));
    QTRY_COMPARE(filesEndingWith(m_service.cacheDir(), u".part"_s), QStringList());
}

void TestServiceConvert::onlyLibrarySongsAreConverted_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("not in the library") << QByteArray("/media/none.wma?as=opus");
    QTest::newRow("above the library") << QByteArray("/media/../secret.wma?as=opus");
    QTest::newRow("encoded climb") << QByteArray("/media/%2e%2e/secret.wma?as=opus");
    QTest::newRow("a link leading out") << QByteArray("/media/link.wma?as=opus");
    QTest::newRow("an absolute path") << QByteArray("/media//etc/passwd?as=opus");
}

void TestServiceConvert::onlyLibrarySongsAreConverted()
{
    QFETCH(QByteArray, target);
    const QStringList before = QDir(m_service.cacheDir()).entryList(QDir::Files);
    const HttpAnswer answer = rawHttpGet(m_service.port(), target);
    QCOMPARE(answer.status, 404);
    QVERIFY(!answer.header("Content-Type").contains("webm"));
    QCOMPARE(QDir(m_service.cacheDir()).entryList(QDir::Files), before);
}

void TestServiceConvert::headStartsNoConversion()
{
    const QStringList before = QDir(m_service.cacheDir()).entryList(QDir::Files);
    const HttpAnswer head = rawHttpRequest(m_service.port(), "HEAD", "/media/second.wma?as=opus");
    QCOMPARE(head.status, 200);
    QCOMPARE(head.header("Content-Type"), QByteArray("audio/webm"));
    QVERIFY(head.body.isEmpty());
    // A conversion makes its file before its answer goes.
    QCOMPARE(QDir(m_service.cacheDir()).entryList(QDir::Files), before);
}

void TestServiceConvert::playerOffersTheConversionForLibrarySongsOnly_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>(
        "type"); // the song's type the page asks the browser about; empty: no conversion
    QTest::addColumn<QString>("message"); // the line shown at once (or, with a conversion, if it fails)
    const QString port = QString::number(m_service.port());
    const QString formatLine = u"网页播放器不能播放.asf格式的歌曲"_s;
    QTest::newRow("library song") << u"http://127.0.0.1:%1/media/old.asf"_s.arg(port) << u"video/x-ms-asf"_s
                                  << formatLine;
    QTest::newRow("library song, engine's name, upper case")
        << u"http://LOCALHOST:%1/MEDIA/OLD.ASF"_s.arg(port) << u"video/x-ms-asf"_s << formatLine;
    QTest::newRow("library mp3: converted only if it fails")
        << u"http://127.0.0.1:%1/media/song.mp3"_s.arg(port) << u"audio/mpeg"_s << u"这首歌现在无法播放"_s;
    QTest::newRow("another host") << u"http://127.0.0.2:%1/media/old.asf"_s.arg(port) << QString()
                                  << formatLine;
    QTest::newRow("another port") << u"http://127.0.0.1:%1/media/old.asf"_s.arg(m_service.port() + 1)
                                  << QString() << formatLine;
    QTest::newRow("a user part naming us")
        << u"http://127.0.0.1:%1@other.test/media/old.asf"_s.arg(port) << QString() << formatLine;
    QTest::newRow("not a library song")
        << u"http://127.0.0.1:%1/media/none.asf"_s.arg(port) << QString() << formatLine;
    QTest::newRow("with a query") << u"http://127.0.0.1:%1/media/old.asf?x=1"_s.arg(port) << QString()
                                  << formatLine;
}

void TestServiceConvert::playerOffersTheConversionForLibrarySongsOnly()
{
    QFETCH(QString, url);
    QFETCH(QString, type);
    QFETCH(QString, message);
    const HttpAnswer answer = rawHttpGet(
        m_service.port(), "/tnka/play.asp?act=play&cid=1&wbPlayWidth=284&url=" + url.toUtf8() + "&Sn=x");
    QCOMPARE(answer.status, 200);
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY(page.contains(message));
    if (type.isEmpty()) {
        QVERIFY(!page.contains(u"data-converted"_s));
        return;
    }
    QVERIFY2(page.contains(u"data-converted=\""_s + url.toHtmlEscaped() + u"?as=opus\""_s), qPrintable(page));
    QVERIFY(page.contains(u"data-type=\""_s + type + u'"'));
    // The line waits for a failure of the conversion.
    QVERIFY(page.contains(u"<div id=\"failed\" hidden>"_s));
}

QTEST_GUILESS_MAIN(TestServiceConvert)
#include "tst_service_convert.moc"
