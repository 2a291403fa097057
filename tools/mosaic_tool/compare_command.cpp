// compare: colour error of pictures against a reference of the same size: PSNR over
// the red, green and blue samples and the mean CIEDE2000 difference.
#include <cmath>
#include <cstdio>

#include "common/picture_files.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

struct CompareOptions {
    std::filesystem::path reference;
    std::vector<std::filesystem::path> pictures;
};

struct Lab {
    double l, a, b;
};

// Undoes the sRGB transfer curve, giving 0 to 1. The linear branch covers samples up to 10 (10 /
// 255 = 0.0392, giving 0.00304); from 11 (0.0431) the power applies.
double linear(std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Goes from linear sRGB to XYZ and then to CIELAB for a D65 white. X and Z are divided by the
// white point's values; Y needs no divisor because its three weights already add up to 1. White
// therefore comes out near L 100, a 0, b 0, and black at L 0, since f(0) = 16 / 116.
Lab toLab(const std::uint8_t* rgb) {
    const double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double degrees(double radians) { return radians * 180 / M_PI; }
double radians(double degreesValue) { return degreesValue * M_PI / 180; }

// Sharma, Wu and Dalal's formulation.
double ciede2000(const Lab& p, const Lab& q) {
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
    const double cMean7 = std::pow((c1 + c2) / 2, 7);
    // g stretches the a axis for weakly coloured pairs: it is 0.5 when both colours are grey and
    // falls towards 0 as the mean chroma rises well above 25.
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    const double c1p = std::hypot(a1, p.b), c2p = std::hypot(a2, q.b);
    const auto hue = [](double b, double a) {
        // A grey has no hue; 0 is used so that the sums below keep the other colour's hue
        // unchanged.
        if (a == 0 && b == 0) return 0.0;
        const double h = degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    const double dL = q.l - p.l, dC = c2p - c1p;
    double dh = 0;
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        // Takes the shorter way round the circle: hues 350 and 10 give -340, which becomes 20.
        dh += dh > 180 ? -360 : dh < -180 ? 360 : 0;
    }
    const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2));
    const double lMean = (p.l + q.l) / 2, cMean = (c1p + c2p) / 2;
    double hMean = h1 + h2;
    if (c1p * c2p != 0) {
        // The mean must lie on the shorter arc too. Hues 350 and 20 are more than 180 apart and
        // add up to 370, so the mean is (370 - 360) / 2 = 5, not 185. Hues 10 and 300 add up to
        // 310, which gives (310 + 360) / 2 = 335. If either colour is grey, the plain sum is
        // already the other one's hue.
        hMean = std::abs(h1 - h2) <= 180 ? hMean / 2 : (hMean < 360 ? (hMean + 360) / 2 : (hMean - 360) / 2);
    }
    const double t = 1 - 0.17 * std::cos(radians(hMean - 30)) + 0.24 * std::cos(radians(2 * hMean)) +
                     0.32 * std::cos(radians(3 * hMean + 6)) - 0.20 * std::cos(radians(4 * hMean - 63));
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cMeanP7 = std::pow(cMean, 7);
    const double rc = 2 * std::sqrt(cMeanP7 / (cMeanP7 + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sc = 1 + 0.045 * cMean, sh = 1 + 0.015 * cMean * t;
    // The rotation term couples chroma and hue differences. dTheta peaks at a mean hue of 275
    // degrees and fades quickly on both sides, so it matters mainly for saturated blues.
    const double rt = -std::sin(radians(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

int runCompare(const CompareOptions& options) {
    const RgbImage reference = readPicture(options.reference).image;
    for (const std::filesystem::path& file : options.pictures) {
        const RgbImage picture = readPicture(file).image;
        // The pixel loop indexes both buffers with the reference's count, so sizes must agree
        // before it starts. A mismatch ends the whole run; results of earlier pictures have been
        // printed by then.
        if (picture.width != reference.width || picture.height != reference.height) {
            throw InputError(file.string() + ": " + std::to_string(picture.width) + "x" +
                             std::to_string(picture.height) + ", the reference is " + std::to_string(reference.width) +
                             "x" + std::to_string(reference.height));
        }
        double squares = 0, delta = 0;
        const std::size_t pixels = reference.rgb.size() / 3;
        for (std::size_t p = 0; p < pixels; ++p) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(picture.rgb[p * 3 + c]) - reference.rgb[p * 3 + c];
                squares += d * d;
            }
            delta += ciede2000(toLab(&reference.rgb[p * 3]), toLab(&picture.rgb[p * 3]));
        }
        // The mean is over samples, three to a pixel. If every sample is off by 5, mse is 25 and
        // the PSNR is 10 * log10(65025 / 25) = 34.15 dB. Identical pictures have mse 0 and an
        // infinite PSNR.
        const double mse = squares / (static_cast<double>(pixels) * 3.0);
        std::printf("%s: PSNR %.2f dB, mean CIEDE2000 %.3f\n", file.c_str(), 10 * std::log10(255.0 * 255.0 / mse),
                    delta / static_cast<double>(pixels));
    }
    return 0;
}

}  // namespace

CommandRun addCompareCommand(CLI::App& program) {
    auto options = std::make_shared<CompareOptions>();
    CLI::App* command = program.add_subcommand(
        "compare",
        "Colour error of pictures against a reference of the same size: PSNR over the red, green and blue "
        "samples and the mean CIEDE2000 difference, for judging how well pack kept a picture's colours");
    command->add_option("REFERENCE", options->reference, "PNG or JPEG picture to compare with")->required();
    command->add_option("PICTURES", options->pictures, "PNG or JPEG pictures of the same size")->required();
    return [options] { return runCompare(*options); };
}

}  // namespace tool
