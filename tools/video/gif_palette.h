// The colours of a GIF made from screens whose 256 palette entries change
// from tick to tick (the viewer swaps entries when recording starts, and
// several entries may hold one colour). GIF encoders merge equal colours
// of a frame's palette and compare frames by index, so each screen is
// handed over in one table of 256 distinct colours, kept from frame to
// frame: the same colour always has the same index while the table holds
// it, and the table changes only when a screen brings a colour it lacks.
// Header-only, so that the tests hold it against the colours it stands for.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace video {

class GifPalette {
public:
    // Colours as 0xAARRGGBB, opaque.
    using Table = std::array<std::uint32_t, 256>;

    GifPalette() {
        // Stand-ins until a screen's colours take their places: distinct,
        // and none a colour the DAC's 6-bit values give, whose 8-bit forms
        // never have a low bit set without a high one.
        for (std::size_t slot = 0; slot < table_.size(); ++slot) {
            table_[slot] = 0xFF010000u | static_cast<std::uint32_t>(slot);
            standIn_[slot] = true;
        }
    }

    // The table, changed where it lacks a colour of the screen, and the
    // index in it of each of the screen's entries.
    std::array<std::uint8_t, 256> indicesFor(const Table& screen) {
        // Screens mostly keep their colours from tick to tick.
        if (screen == lastScreen_) return lastIndices_;
        std::unordered_map<std::uint32_t, std::uint8_t> slotOf;
        for (std::size_t slot = 0; slot < table_.size(); ++slot) slotOf[table_[slot]] = static_cast<std::uint8_t>(slot);
        std::array<bool, 256> shown{};
        std::vector<std::uint32_t> missing;
        for (const std::uint32_t colour : screen) {
            if (const auto found = slotOf.find(colour); found != slotOf.end()) {
                shown[found->second] = true;
            } else if (std::find(missing.begin(), missing.end(), colour) == missing.end()) {
                missing.push_back(colour);
            }
        }
        // A colour the screen lacks makes room: stand-ins first, then the
        // colours of earlier screens. There are enough, as the table holds
        // 256 distinct colours and the screen at most 256.
        std::vector<std::uint8_t> room;
        for (const bool standIns : {true, false}) {
            for (std::size_t slot = 0; slot < table_.size(); ++slot) {
                if (!shown[slot] && standIn_[slot] == standIns) room.push_back(static_cast<std::uint8_t>(slot));
            }
        }
        for (std::size_t i = 0; i < missing.size(); ++i) {
            const std::uint8_t slot = room[i];
            slotOf.erase(table_[slot]);
            table_[slot] = missing[i];
            standIn_[slot] = false;
            slotOf[missing[i]] = slot;
        }
        std::array<std::uint8_t, 256> indices{};
        for (std::size_t entry = 0; entry < screen.size(); ++entry) indices[entry] = slotOf.at(screen[entry]);
        lastScreen_ = screen;
        lastIndices_ = indices;
        return indices;
    }

    const Table& colours() const { return table_; }

private:
    Table table_{};
    std::array<bool, 256> standIn_{};
    // No screen's colours are all 0, transparent black: the first screen is always looked at.
    Table lastScreen_{};
    std::array<std::uint8_t, 256> lastIndices_{};
};

}  // namespace video
