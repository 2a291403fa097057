#include "video/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/safe_file.h"
#include "common/tool_error.h"
#include "emulated_pc/devices/vga_dac.h"
#include "video/gif_palette.h"
#include "video/palette_yuv.h"

namespace video {
namespace {

constexpr int screenWidth = 320;
constexpr int screenHeight = 200;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct Codec {
    const char* container;
    const char* encoder;
    AVPixelFormat format;
};

// A name without an extension (standard output, /dev/null) gets the first kind.
Codec codecFor(const std::filesystem::path& file, bool lossless) {
    if (tool::hasExtension(file, ".mp4") || file.extension().empty()) {
        return lossless ? Codec{"mp4", "libx264rgb", AV_PIX_FMT_RGB24} : Codec{"mp4", "libx264", AV_PIX_FMT_YUV420P};
    }
    if (tool::hasExtension(file, ".webm")) {
        return {"webm", "libvpx-vp9", lossless ? AV_PIX_FMT_GBRP : AV_PIX_FMT_YUV420P};
    }
    if (tool::hasExtension(file, ".gif")) return {"gif", "gif", AV_PIX_FMT_PAL8};
    throw tool::InputError(file.string() + ": the video must end in .mp4 (H.264), .webm (VP9) or .gif");
}

// libx264's presets, fastest first.
constexpr std::array<std::string_view, 10> x264Presets = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                                          "medium",    "slow",      "slower",   "veryslow", "placebo"};

bool isX264(const Codec& codec) { return std::string_view(codec.encoder).starts_with("libx264"); }

// libx264's own number of threads, 1.5 a core, costs more than it gives on
// frames as small as the screen: below this many pixels a video is encoded
// on at most smallFrameThreads (at 320 x 200 on 15 cores, 4 threads took 1.1 s
// where its own number took 1.6 s and one thread 2.9 s).
constexpr int largeFramePixels = 640 * 400;
constexpr unsigned smallFrameThreads = 4;

// A GIF states the shape of its pixels in a byte N from 1 to 255 as the
// fraction (N + 15) / 64, which FFmpeg works out from the pixel aspect by
// truncation: given in 64ths, rounded, it is the nearest the file can hold.
// Beyond that range the file says nothing of it.
AVRational gifPixelAspect(AVRational aspect) {
    const long sixtyFourths = std::lround(64.0 * aspect.num / aspect.den);
    if (sixtyFourths < 16 || sixtyFourths > 270) return {0, 1};
    return {static_cast<int>(sixtyFourths), 64};
}

void setOption(AVCodecContext* context, const char* name, const char* value) {
    av_opt_set(context->priv_data, name, value, 0);
}

}  // namespace

struct VideoEncoder::State {
    VideoSettings settings;
    Codec codec{};
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // The screen column shown in each column of the video.
    std::vector<int> sourceColumn;
    std::optional<PaletteToYuv> yuv;
    std::optional<GifPalette> gifPalette;
    // FFmpeg's GIF encoder leaves out what a frame shares with the one before
    // only when the frame's table is the first frame's, and compares them by
    // index: after a frame of another table that would take old pixels for
    // the new colours, so it is told to write such a frame whole.
    std::optional<GifPalette::Table> firstGifTable;
    GifPalette::Table lastGifTable{};
    // The screen in the frame, which a tick showing the same leaves as it is.
    std::vector<std::uint8_t> shownPixels;
    std::vector<std::uint8_t> shownDac;
    int width = 0;
    int height = 0;
    long ticks = 0;
    long frames = 0;
    std::chrono::steady_clock::duration conversion{};
    bool opened = false;
    bool headerWritten = false;
    bool trailerWritten = false;
    bool finished = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // The FFmpeg objects are freed here, so that an encoder that fails while
    // it is being opened leaves nothing behind either.
    ~State();

    void check(int code, const std::string& what) const {
        if (code < 0) throw tool::InputError(settings.file.string() + ": " + what + " (" + avError(code) + ")");
    }

    void open();
    void fill(const std::uint8_t* pixels, const std::uint8_t* dac);
    void fillFrame(const std::uint8_t* pixels, const std::uint8_t* dac);
    template <typename Value>
    void fillPlane(std::uint8_t* plane, int stride, const std::uint8_t* pixels, Value value);
    void encode(AVFrame* next);
    void chooseGifFrameDifferences();
};

void VideoEncoder::State::open() {
    const AVCodec* found = avcodec_find_encoder_by_name(codec.encoder);
    if (found == nullptr) throw tool::InputError(std::string("this FFmpeg has no encoder ") + codec.encoder);
    check(avformat_alloc_output_context2(&format, nullptr, codec.container, settings.file.c_str()), "no container");
    encoder = avcodec_alloc_context3(found);
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = codec.format;
    encoder->time_base = settings.frameRate ? av_inv_q(av_d2q(*settings.frameRate, 1000000))
                                            : AVRational{tickNumerator, tickDenominator};
    encoder->framerate = av_inv_q(encoder->time_base);
    // Players show the 320 x 200 screen at 4:3, whatever the enlargement.
    av_reduce(&encoder->sample_aspect_ratio.num, &encoder->sample_aspect_ratio.den, 4L * height, 3L * width, 1 << 20);
    if (codec.format == AV_PIX_FMT_PAL8) encoder->sample_aspect_ratio = gifPixelAspect(encoder->sample_aspect_ratio);
    encoder->gop_size = 250;
    if (width * height < largeFramePixels) {
        encoder->thread_count =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, smallFrameThreads));
    }
    if (codec.format == AV_PIX_FMT_YUV420P) {
        encoder->colorspace = AVCOL_SPC_SMPTE170M;
        encoder->color_primaries = AVCOL_PRI_SMPTE170M;
        encoder->color_trc = AVCOL_TRC_SMPTE170M;
        encoder->color_range = AVCOL_RANGE_MPEG;
    }
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec.format != AV_PIX_FMT_PAL8) {
        if (std::string(codec.encoder) == "libvpx-vp9") {
            setOption(encoder, "deadline", "realtime");
            setOption(encoder, "cpu-used", "8");
            setOption(encoder, "row-mt", "1");
            if (settings.lossless) {
                setOption(encoder, "lossless", "1");
            } else {
                setOption(encoder, "crf", "30");
                encoder->bit_rate = 0;
            }
        } else {
            setOption(encoder, "preset", settings.preset.value_or(defaultPreset).c_str());
            setOption(encoder, settings.lossless ? "qp" : "crf", settings.lossless ? "0" : "20");
        }
    }
    check(avcodec_open2(encoder, found, nullptr), "cannot open the encoder");
    stream = avformat_new_stream(format, nullptr);
    check(avcodec_parameters_from_context(stream->codecpar, encoder), "no stream parameters");
    stream->time_base = encoder->time_base;
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
    frame = av_frame_alloc();
    frame->format = codec.format;
    frame->width = width;
    frame->height = height;
    frame->sample_aspect_ratio = encoder->sample_aspect_ratio;
    check(av_frame_get_buffer(frame, 0), "no frame buffer");
    packet = av_packet_alloc();
    for (int x = 0; x < width; ++x) sourceColumn.push_back(x / settings.scaleAcross);
    if (codec.format == AV_PIX_FMT_YUV420P) yuv.emplace(settings.scaleAcross, settings.scaleDown);
    if (codec.format == AV_PIX_FMT_PAL8) gifPalette.emplace();
}

// The enlarged screen into the frame, in the encoder's pixel format. Each
// output row is made once per screen row and copied for the rows below it.
void VideoEncoder::State::fill(const std::uint8_t* pixels, const std::uint8_t* dac) {
    const auto started = std::chrono::steady_clock::now();
    fillFrame(pixels, dac);
    conversion += std::chrono::steady_clock::now() - started;
}

void VideoEncoder::State::fillFrame(const std::uint8_t* pixels, const std::uint8_t* dac) {
    constexpr std::size_t pixelBytes = std::size_t{screenWidth} * screenHeight;
    constexpr std::size_t dacBytes = 768;
    if (!shownPixels.empty() && std::memcmp(shownPixels.data(), pixels, pixelBytes) == 0 &&
        std::memcmp(shownDac.data(), dac, dacBytes) == 0) {
        return;
    }
    shownPixels.assign(pixels, pixels + pixelBytes);
    shownDac.assign(dac, dac + dacBytes);
    // A frame the encoder still holds is copied first, so its pixels stay.
    check(av_frame_make_writable(frame), "no writable frame");
    if (yuv) {
        yuv->convert(pixels, dac,
                     {{frame->data[0], frame->data[1], frame->data[2]},
                      {frame->linesize[0], frame->linesize[1], frame->linesize[2]}});
        return;
    }
    std::array<std::array<std::uint8_t, 3>, 256> colours;
    for (std::size_t entry = 0; entry < 256; ++entry) {
        for (std::size_t c = 0; c < 3; ++c) colours[entry][c] = pc::dacToEightBits(dac[3 * entry + c]);
    }
    if (gifPalette) {
        GifPalette::Table screenColours;
        for (std::size_t entry = 0; entry < 256; ++entry) {
            screenColours[entry] = 0xFF000000u | std::uint32_t{colours[entry][0]} << 16 |
                                   std::uint32_t{colours[entry][1]} << 8 | colours[entry][2];
        }
        const std::array<std::uint8_t, 256> indices = gifPalette->indicesFor(screenColours);
        std::memcpy(frame->data[1], gifPalette->colours().data(), sizeof(GifPalette::Table));
        fillPlane(frame->data[0], frame->linesize[0], pixels,
                  [&indices](std::uint8_t entry) { return indices[entry]; });
        return;
    }
    if (codec.format == AV_PIX_FMT_RGB24) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            const std::uint8_t* source = pixels + (y / settings.scaleDown) * screenWidth;
            for (int x = 0; x < width; ++x) std::memcpy(row + 3 * x, colours[source[sourceColumn[x]]].data(), 3);
        }
        return;
    }
    // Planar RGB in the order green, blue, red.
    const std::size_t planeOf[3] = {2, 0, 1};
    for (std::size_t c = 0; c < 3; ++c) {
        fillPlane(frame->data[planeOf[c]], frame->linesize[planeOf[c]], pixels,
                  [&colours, c](std::uint8_t index) { return colours[index][c]; });
    }
}

template <typename Value>
void VideoEncoder::State::fillPlane(std::uint8_t* plane, int stride, const std::uint8_t* pixels, Value value) {
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
        if (y % settings.scaleDown != 0) {
            std::memcpy(row, row - stride, static_cast<std::size_t>(width));
            continue;
        }
        const std::uint8_t* source = pixels + (y / settings.scaleDown) * screenWidth;
        for (int x = 0; x < width; ++x) row[x] = value(source[sourceColumn[x]]);
    }
}

void VideoEncoder::State::chooseGifFrameDifferences() {
    const GifPalette::Table& table = gifPalette->colours();
    if (!firstGifTable) firstGifTable = lastGifTable = table;
    const bool backToFirst = table == *firstGifTable && lastGifTable != *firstGifTable;
    check(av_opt_set(encoder->priv_data, "gifflags", backToFirst ? "0" : "offsetting+transdiff", 0),
          "cannot set the GIF encoder's flags");
    lastGifTable = table;
}

void VideoEncoder::State::encode(AVFrame* next) {
    if (next && gifPalette) chooseGifFrameDifferences();
    check(avcodec_send_frame(encoder, next), "the encoder refused a frame");
    for (;;) {
        const int got = avcodec_receive_packet(encoder, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        check(got, "encoding failed");
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(format, packet), "cannot be written");
    }
}

VideoEncoder::VideoEncoder(const VideoSettings& settings) : state_(std::make_unique<State>()) {
    state_->settings = settings;
    state_->codec = codecFor(settings.file, settings.lossless);
    if (settings.frameRate && !(*settings.frameRate >= 1 && *settings.frameRate <= 240)) {
        throw tool::InputError("--fps: expected 1 to 240 frames per second");
    }
    // GIF times its frames in hundredths of a second.
    if (settings.frameRate && state_->codec.format == AV_PIX_FMT_PAL8 && *settings.frameRate > 100) {
        throw tool::InputError("--fps: a .gif takes 1 to 100 frames per second");
    }
    if (settings.preset) {
        if (!isX264(state_->codec)) throw tool::InputError("--preset: only an .mp4 (H.264) is made with a preset");
        if (std::find(x264Presets.begin(), x264Presets.end(), *settings.preset) == x264Presets.end()) {
            std::string known;
            for (const std::string_view name : x264Presets) known += (known.empty() ? "" : ", ") + std::string(name);
            throw tool::InputError("--preset: expected one of " + known);
        }
    }
    state_->width = screenWidth * settings.scaleAcross;
    state_->height = screenHeight * settings.scaleDown;
    av_log_set_level(AV_LOG_ERROR);
    state_->open();
}

void VideoEncoder::start(const std::filesystem::path& writeTo) {
    State& s = *state_;
    s.check(avio_open(&s.format->pb, writeTo.c_str(), AVIO_FLAG_WRITE), "cannot be created");
    s.opened = true;
    s.check(avformat_write_header(s.format, nullptr), "cannot write the header");
    s.headerWritten = true;
}

VideoEncoder::State::~State() {
    // A muxer frees the packets it holds back only when it completes the
    // file, so a video given up is completed too, into the file thrown away.
    if (headerWritten && !trailerWritten) av_write_trailer(format);
    if (opened && !finished) avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::addTick(const std::uint8_t* pixels, const std::uint8_t* dac) {
    State& s = *state_;
    const long tick = s.ticks++;
    if (!s.settings.frameRate) {
        s.fill(pixels, dac);
        s.frame->pts = tick;
        s.encode(s.frame);
        ++s.frames;
        return;
    }
    // Output frame k shows the tick that holds its time k / rate.
    const double tickEnd = static_cast<double>(tick + 1) * tickNumerator / tickDenominator;
    bool filled = false;
    while (static_cast<double>(s.frames) / *s.settings.frameRate < tickEnd) {
        if (!filled) s.fill(pixels, dac);
        filled = true;
        s.frame->pts = s.frames++;
        s.encode(s.frame);
    }
}

void VideoEncoder::finish() {
    State& s = *state_;
    s.encode(nullptr);
    s.trailerWritten = true;
    s.check(av_write_trailer(s.format), "cannot complete the file");
    s.check(avio_closep(&s.format->pb), "cannot be written to the end");
    s.finished = true;
}

int VideoEncoder::width() const { return state_->width; }
int VideoEncoder::height() const { return state_->height; }
long VideoEncoder::framesWritten() const { return state_->frames; }
double VideoEncoder::conversionSeconds() const { return std::chrono::duration<double>(state_->conversion).count(); }

}  // namespace video
