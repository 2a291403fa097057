// The pictures drawn over a mosaic: the heat of many recordings and their
// paths, each with a colour bar of its seconds to the right of the mosaic.
#pragma once

#include <optional>
#include <vector>

#include "analysis/canvas.h"
#include "analysis/heatmap.h"
#include "analysis/recording.h"
#include "common/mosaic_picture.h"

namespace analysis {

// The width right of the mosaic that holds the colour bar.
inline constexpr int colourBarPanel = 100;

// A canvas for a mosaic of width x height drawn scale x scale, with room for
// the colour bar: the mosaic in grey where it is given, else black.
Canvas mosaicCanvas(const std::optional<tool::MosaicPicture>& mosaic, int width, int height, int scale);

// The grid's seconds per pixel, each divided by divisor (1 for the sum).
std::vector<double> heatSeconds(const HeatGrid& grid, double divisor);

// The seconds of a mosaic of width x height laid over the canvas (at scale
// 1), coloured up to maximum, with their colour bar.
void drawHeat(Canvas& canvas, const std::vector<double>& cells, int width, int height, double maximum, ColourMap map);

// Each recording's window-centre path, coloured by time from its first
// record, with zoom changes (white squares), start (green) and end (red),
// and the colour bar up to the longest recording.
void drawPaths(Canvas& canvas, const std::vector<const Recording*>& recordings, int mosaicWidth, int scale);

}  // namespace analysis
