// Magnifying the view and copying viewport rows onto the screen.
#include "render/zoom_blit.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "base/real_arithmetic.h"
#include "base/viewer_state.h"
#include "devices/vga.h"
#include "platform/byte_runs.h"

void blitToScreen(const std::uint8_t* src, std::int16_t sx, std::int16_t sy, std::int16_t x, std::int16_t y,
                  std::uint16_t w, std::uint16_t h) {
    // A viewport placed partly off the screen keeps its on-screen part; rows
    // and columns past the edges would otherwise wrap onto other rows.
    const int firstColumn = std::max(0, -static_cast<int>(x));
    const int lastColumn = std::min(static_cast<int>(w), screenWidth - x);
    if (firstColumn >= lastColumn) {
        return;
    }
    const int firstRow = std::max(0, -static_cast<int>(y));
    const int lastRow = std::min(static_cast<int>(h), screenHeight - y);
    if (firstRow >= lastRow) {
        return;
    }
    putRows(src + sx + firstColumn + (sy + firstRow) * viewer.viewWidth, viewer.viewWidth,
            static_cast<std::int16_t>(lastColumn - firstColumn), static_cast<std::int16_t>(lastRow - firstRow),
            static_cast<std::int16_t>(y + firstRow), static_cast<std::int16_t>(x + firstColumn));
}

namespace {

// The source columns and rows are worked out in pieces of at most a screen's
// width and height, one exact product per column and per row, and the
// products of the first pieces are kept while scale and viewport stay: the
// same products as one per pixel, made when the zoom level changes.
constexpr std::int16_t columnPiece = 320;
constexpr std::int16_t rowPiece = 200;
// Eight destination columns whose source columns step by 0 or 1 come from
// eight consecutive source bytes: one 8-byte load, one 8-byte store, and
// between them, for each distance a destination byte lies from its source
// byte, the load shifted by that distance and masked to those bytes. The
// shifted terms do not depend on each other, so they overlap in the CPU.
constexpr int groupColumns = 8;
constexpr int groupsPerPiece = columnPiece / groupColumns;
constexpr std::uint8_t copiedByColumn = 255;

struct ColumnPlan {
    std::int16_t first;
    std::int16_t count;
    std::int16_t sourceColumns[columnPiece];
    // Per group: how many columns repeat the one before, or copiedByColumn.
    std::uint8_t repeats[groupsPerPiece];
    // Per group and distance: the destination bytes that lie so many bytes
    // above their source byte.
    std::uint64_t bytesAtDistance[groupsPerPiece][groupColumns];
    // The piece's columns as runs of source columns that step by 1, each
    // after the first starting on the column the one before ended on; no
    // runs where a step is neither 0 nor 1.
    std::uint16_t runLengths[columnPiece];
    std::int16_t runCount;
};

struct RowPlan {
    std::int16_t first;
    std::int16_t count;
    std::int16_t sourceRows[rowPiece];
    // The rows whose source row differs from the row above: only they are
    // magnified, each other row is a copy of the one above.
    std::int16_t newRows[rowPiece];
    std::int16_t newRowCount;
};

void planGroup(ColumnPlan& plan, int group) {
    const std::int16_t* columns = plan.sourceColumns + group * groupColumns;
    std::uint64_t* atDistance = plan.bytesAtDistance[group];
    std::uint8_t repeats = 0;
    if (std::endian::native != std::endian::little || columns[0] < 0) {
        plan.repeats[group] = copiedByColumn;
        return;
    }
    std::fill(atDistance, atDistance + groupColumns, std::uint64_t{0});
    atDistance[0] = 0xFF;
    for (int b = 1; b < groupColumns; ++b) {
        const int step = columns[b] - columns[b - 1];
        if (step != 0 && step != 1) {
            plan.repeats[group] = copiedByColumn;
            return;
        }
        if (step == 0) {
            ++repeats;
        }
        atDistance[repeats] |= std::uint64_t{0xFF} << (8 * b);
    }
    plan.repeats[group] = repeats;
}

void planRuns(ColumnPlan& plan) {
    plan.runCount = 0;
    std::uint16_t length = 1;
    for (std::int16_t k = 1; k < plan.count; ++k) {
        const int step = plan.sourceColumns[k] - plan.sourceColumns[k - 1];
        if (step == 1) {
            ++length;
        } else if (step == 0) {
            plan.runLengths[plan.runCount++] = length;
            length = 1;
        } else {
            plan.runCount = 0;
            return;
        }
    }
    if (plan.count > 0) {
        plan.runLengths[plan.runCount++] = length;
    }
}

void planColumns(ColumnPlan& plan, std::int16_t first, std::int16_t count, float scale) {
    plan.first = first;
    plan.count = count;
    for (std::int16_t k = 0; k < count; ++k) {
        plan.sourceColumns[k] =
            truncateToInt16(static_cast<ExtendedReal>(static_cast<std::int16_t>(first + k)) * scale);
    }
    for (int group = 0; group < count / groupColumns; ++group) {
        planGroup(plan, group);
    }
    planRuns(plan);
}

void planRows(RowPlan& plan, std::int16_t first, std::int16_t count, float scale) {
    plan.first = first;
    plan.count = count;
    plan.newRowCount = 0;
    std::int16_t above = first > 0 ? truncateToInt16(static_cast<ExtendedReal>(first - 1) * scale) : std::int16_t{0};
    for (std::int16_t k = 0; k < count; ++k) {
        const auto i = static_cast<std::int16_t>(first + k);
        plan.sourceRows[k] = truncateToInt16(static_cast<ExtendedReal>(i) * scale);
        if (i == 0 || plan.sourceRows[k] != above) {
            plan.newRows[plan.newRowCount++] = k;
        }
        above = plan.sourceRows[k];
    }
}

struct KeptPlan {
    float scale;
    std::int16_t width;
    std::int16_t height;
    ColumnPlan columns;
    RowPlan rows;
};
KeptPlan kept{-1.0f, 0, 0, {}, {}};

const KeptPlan& currentPlan() {
    const float scale = viewer.zoomScale;
    if (kept.scale != scale || kept.width != viewer.viewWidth || kept.height != viewer.viewHeight) {
        kept.scale = scale;
        kept.width = viewer.viewWidth;
        kept.height = viewer.viewHeight;
        planColumns(kept.columns, 0, std::min(columnPiece, viewer.viewWidth), scale);
        planRows(kept.rows, 0, std::min(rowPiece, viewer.viewHeight), scale);
    }
    return kept;
}

std::uint8_t* destinationRow(std::int16_t i) {
    return viewer.zoomBuffer + static_cast<std::uint16_t>(i * viewer.viewWidth);
}

// The eight source bytes from base, widened by repeating a byte for each
// repeated column of the group: each destination byte is the source byte
// as many places below it as there are repeats up to it.
template <std::size_t... Distances>
std::uint64_t widened(const std::uint8_t* source, const std::uint64_t* atDistance, std::index_sequence<Distances...>) {
    std::uint64_t bytes;
    std::memcpy(&bytes, source, sizeof bytes);
    return (((bytes << (8 * Distances)) & atDistance[Distances]) | ...);
}

void magnifyRowByBytes(const ColumnPlan& columns, std::uint8_t* destination, const std::uint8_t* source) {
    for (int k = 0; k < columns.count; ++k) {
        destination[k] = source[columns.sourceColumns[k]];
    }
}

void magnifyRow(const ColumnPlan& columns, std::uint8_t* destination, const std::uint8_t* source, long bytesAfter) {
    const int groups = columns.count / groupColumns;
    int from = 0;
    for (int group = 0; group < groups; ++group, from += groupColumns) {
        const std::int16_t base = columns.sourceColumns[from];
        const std::uint64_t* atDistance = columns.bytesAtDistance[group];
        std::uint64_t bytes = 0;
        // The eight bytes loaded may reach past the last one used; never
        // past the buffer's end.
        const std::uint8_t repeats = base + groupColumns > bytesAfter ? copiedByColumn : columns.repeats[group];
        switch (repeats) {
            case 0:
                bytes = widened(source + base, atDistance, std::make_index_sequence<1>{});
                break;
            case 1:
                bytes = widened(source + base, atDistance, std::make_index_sequence<2>{});
                break;
            case 2:
                bytes = widened(source + base, atDistance, std::make_index_sequence<3>{});
                break;
            case 3:
                bytes = widened(source + base, atDistance, std::make_index_sequence<4>{});
                break;
            case 4:
                bytes = widened(source + base, atDistance, std::make_index_sequence<5>{});
                break;
            case 5:
                bytes = widened(source + base, atDistance, std::make_index_sequence<6>{});
                break;
            case 6:
                bytes = widened(source + base, atDistance, std::make_index_sequence<7>{});
                break;
            case 7:
                bytes = widened(source + base, atDistance, std::make_index_sequence<8>{});
                break;
            default:
                for (int c = 0; c < groupColumns; ++c) {
                    destination[from + c] = source[columns.sourceColumns[from + c]];
                }
                continue;
        }
        std::memcpy(destination + from, &bytes, sizeof bytes);
    }
    for (; from < columns.count; ++from) {
        destination[from] = source[columns.sourceColumns[from]];
    }
}

void magnifyRowByRuns(const ColumnPlan& columns, std::uint8_t* destination, const std::uint8_t* source) {
    if (columns.runCount == 0) {
        magnifyRowByBytes(columns, destination, source);
        return;
    }
    copyByteRuns(destination, source + columns.sourceColumns[0], columns.runLengths, columns.runCount);
}

void magnifyPiece(const ColumnPlan& columns, const RowPlan& rows, MagnifyForm form) {
    const long bufferBytes = static_cast<long>(viewer.viewWidth) * viewer.viewHeight;
    for (std::int16_t n = 0; n < rows.newRowCount; ++n) {
        const std::int16_t k = rows.newRows[n];
        const auto rowOffset = static_cast<std::uint16_t>(rows.sourceRows[k] * viewer.viewWidth);
        std::uint8_t* destination = destinationRow(static_cast<std::int16_t>(rows.first + k)) + columns.first;
        if (form == MagnifyForm::byteRuns) {
            magnifyRowByRuns(columns, destination, viewer.viewBuffer + rowOffset);
        } else {
            magnifyRow(columns, destination, viewer.viewBuffer + rowOffset, bufferBytes - rowOffset);
        }
    }
}

// Every row of the piece that repeats the source row above is a copy of the
// destination row above, now complete.
void copyRepeatedRows(const RowPlan& rows) {
    std::int16_t n = 0;
    for (std::int16_t k = 0; k < rows.count; ++k) {
        if (n < rows.newRowCount && rows.newRows[n] == k) {
            ++n;
            continue;
        }
        const auto i = static_cast<std::int16_t>(rows.first + k);
        std::memcpy(destinationRow(i), destinationRow(static_cast<std::int16_t>(i - 1)),
                    static_cast<std::size_t>(viewer.viewWidth));
    }
}

}  // namespace

void renderZoomed(MagnifyForm form) {
    const KeptPlan& plan = currentPlan();
    const float scale = viewer.zoomScale;
    const std::int16_t width = viewer.viewWidth;
    const std::int16_t height = viewer.viewHeight;
    for (std::int16_t top = 0; top < height; top = static_cast<std::int16_t>(top + rowPiece)) {
        RowPlan otherRows;
        if (top > 0) {
            planRows(otherRows, top, std::min<std::int16_t>(rowPiece, static_cast<std::int16_t>(height - top)), scale);
        }
        const RowPlan& rows = top == 0 ? plan.rows : otherRows;
        magnifyPiece(plan.columns, rows, form);
        for (std::int16_t left = columnPiece; left < width; left = static_cast<std::int16_t>(left + columnPiece)) {
            ColumnPlan columns;
            planColumns(columns, left, std::min<std::int16_t>(columnPiece, static_cast<std::int16_t>(width - left)),
                        scale);
            magnifyPiece(columns, rows, form);
        }
        copyRepeatedRows(rows);
    }
    blitToScreen(viewer.zoomBuffer, 0, 0, viewer.screenX, viewer.screenY, static_cast<std::uint16_t>(viewer.viewWidth),
                 static_cast<std::uint16_t>(viewer.viewHeight));
}
