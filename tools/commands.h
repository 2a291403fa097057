/*
 * Declares the tool's four commands, each a function that takes its own options struct, whose
 * defaults apply wherever the caller sets nothing.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scaling.h"

namespace tool {

struct PackOptions {
    std::filesystem::path picture;
    std::filesystem::path directory;
    // Kept as text, like background, so the type does not ensure that it has the right form.
    std::string tileSize = "320x200";
    Fit fit = Fit::crop;
    Scaling scaling = Scaling::smooth;
    double maxMegapixels = defaultMaxMegapixels;
    std::string background;  // RRGGBB; empty for black
    bool dither = true;
    std::string name = "TILE";
    bool force = false;
};

struct CheckOptions {
    std::filesystem::path directory = ".";
};

struct ShowOptions {
    std::filesystem::path source;
    std::filesystem::path output;
    std::vector<std::string> tiles;
};

struct ManifestOptions {
    std::filesystem::path directory = ".";
};

// Each returns the exit status; failures the user can fix throw InputError.
int runPack(const PackOptions& options);
// Returns 1 when there is no data set or any set has a problem.
int runCheck(const CheckOptions& options);
int runShow(const ShowOptions& options);
int runManifest(const ManifestOptions& options);

}  // namespace tool
