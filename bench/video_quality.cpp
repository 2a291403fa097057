// How close a lossy video from render is to the exact one: the mean and the
// lowest SSIM of the luma over all frames, the PSNR of the luma, and both
// files' sizes. The exact video is render's --lossless MP4 (RGB), whose luma
// is taken with the same BT.601 limited-range weights that the lossy one
// was encoded with. Used to choose render's default encoder preset.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/tool_error.h"

namespace {

// Samples are stored row by row without padding, so pixel (x, y) is luma[y * width + x]. ssim
// indexes them that way.
struct LumaFrame {
    int width = 0;
    int height = 0;
    std::vector<double> luma;
};

// Takes components from 0 to 255. The three weights add up to 219, so black gives 16 and white 16
// + 219 = 235. The result is not rounded, which keeps the exact video free of a rounding error of
// its own.
double lumaOf(double red, double green, double blue) {
    return 16.0 + (65.481 * red + 128.553 * green + 24.966 * blue) / 255.0;
}

LumaFrame lumaOf(const AVFrame& frame) {
    LumaFrame luma{frame.width, frame.height, {}};
    luma.luma.reserve(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const auto at = [&](int plane, int column) {
                return static_cast<double>(
                    frame.data[plane][static_cast<std::ptrdiff_t>(y) * frame.linesize[plane] + column]);
            };
            switch (frame.format) {
                case AV_PIX_FMT_YUV420P:
                    luma.luma.push_back(at(0, x));
                    break;
                case AV_PIX_FMT_GBRP:
                    luma.luma.push_back(lumaOf(at(2, x), at(0, x), at(1, x)));
                    break;
                case AV_PIX_FMT_RGB24:
                    luma.luma.push_back(lumaOf(at(0, 3 * x), at(0, 3 * x + 1), at(0, 3 * x + 2)));
                    break;
                default:
                    throw tool::InputError(std::string("frames in ") +
                                           av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format)) +
                                           " are not measured");
            }
        }
    }
    return luma;
}

std::vector<LumaFrame> decode(const std::filesystem::path& file) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        throw tool::InputError(file.string() + ": cannot be opened");
    }
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0) throw tool::InputError(file.string() + ": no video stream");
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<LumaFrame> frames;
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) frames.push_back(lumaOf(*frame));
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(decoder, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return frames;
}

// SSIM over 8 x 8 windows stepped by 4, with the usual constants for 8-bit values.
double ssim(const LumaFrame& a, const LumaFrame& b) {
    // The two constants keep the quotient defined where means or variances are 0. Two equal flat
    // windows then score exactly 1.
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    constexpr int side = 8;
    double total = 0.0;
    long windows = 0;
    // Windows overlap by half and must fit entirely: a 16 x 16 frame has starts 0, 4 and 8 each
    // way, so 9 windows. Both frames need the same dimensions, because b is read at positions
    // computed from a's width.
    for (int top = 0; top + side <= a.height; top += 4) {
        for (int left = 0; left + side <= a.width; left += 4) {
            double sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
            for (int y = top; y < top + side; ++y) {
                for (int x = left; x < left + side; ++x) {
                    const std::size_t at =
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x);
                    sumA += a.luma[at];
                    sumB += b.luma[at];
                    sumAA += a.luma[at] * a.luma[at];
                    sumBB += b.luma[at] * b.luma[at];
                    sumAB += a.luma[at] * b.luma[at];
                }
            }
            constexpr double n = side * side;
            const double meanA = sumA / n;
            const double meanB = sumB / n;
            // The variance is the mean of the squares less the square of the mean, so one pass
            // over the window is enough. The covariance is found the same way from the products.
            const double varianceA = sumAA / n - meanA * meanA;
            const double varianceB = sumBB / n - meanB * meanB;
            const double covariance = sumAB / n - meanA * meanB;
            total += ((2 * meanA * meanB + c1) * (2 * covariance + c2)) /
                     ((meanA * meanA + meanB * meanB + c1) * (varianceA + varianceB + c2));
            ++windows;
        }
    }
    return total / static_cast<double>(windows);
}

// Prints the measures of LOSSY against EXACT.
int compareVideos(const std::filesystem::path& exactFile, const std::filesystem::path& lossyFile) {
    const std::vector<LumaFrame> exact = decode(exactFile);
    const std::vector<LumaFrame> lossy = decode(lossyFile);
    if (exact.size() != lossy.size() || exact.empty()) {
        throw tool::InputError("the videos have " + std::to_string(exact.size()) + " and " +
                               std::to_string(lossy.size()) + " frames");
    }
    double ssimSum = 0.0;
    double lowest = 1.0;
    double squaredError = 0.0;
    double samples = 0.0;
    for (std::size_t index = 0; index < exact.size(); ++index) {
        const double frameSsim = ssim(exact[index], lossy[index]);
        ssimSum += frameSsim;
        lowest = std::min(lowest, frameSsim);
        for (std::size_t at = 0; at < exact[index].luma.size(); ++at) {
            const double difference = exact[index].luma[at] - lossy[index].luma[at];
            squaredError += difference * difference;
        }
        samples += static_cast<double>(exact[index].luma.size());
    }
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / (squaredError / samples));
    std::printf("frames %zu  ssim mean %.5f lowest %.5f  psnr %.2f dB  bytes %ju (exact %ju)\n", exact.size(),
                ssimSum / static_cast<double>(exact.size()), lowest, psnr,
                static_cast<std::uintmax_t>(std::filesystem::file_size(lossyFile)),
                static_cast<std::uintmax_t>(std::filesystem::file_size(exactFile)));
    return 0;
}

struct Videos {
    std::filesystem::path exact;
    std::filesystem::path lossy;
};

tool::CommandRun addOptions(CLI::App& program) {
    auto videos = std::make_shared<Videos>();
    program.add_option("EXACT", videos->exact, "render's --lossless MP4")->required();
    program.add_option("LOSSY", videos->lossy, "the lossy MP4 of the same recording")->required();
    return [videos] { return compareVideos(videos->exact, videos->lossy); };
}

}  // namespace

int main(int argc, char** argv) {
    return tool::runCommand(argc, argv, {"video-quality", "how close a lossy video from render is to the exact one"},
                            addOptions);
}
