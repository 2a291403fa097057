// Sums of values over axis-aligned rectangles of a grid, with constant work
// per rectangle: each adds its value at its four corners of a difference
// table, and one pass of running sums gives every cell's total.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace analysis {

template <typename Value>
class DifferenceGrid {
public:
    DifferenceGrid(int width, int height)
        : width_(width), height_(height), table_(static_cast<std::size_t>(width + 1) * (height + 1), Value{}) {}

    int width() const { return width_; }
    int height() const { return height_; }

    // Cells x0 <= x < x1, y0 <= y < y1, cut to the grid.
    void add(int x0, int y0, int x1, int y1, Value value) {
        x0 = std::clamp(x0, 0, width_);
        x1 = std::clamp(x1, 0, width_);
        y0 = std::clamp(y0, 0, height_);
        y1 = std::clamp(y1, 0, height_);
        if (x0 >= x1 || y0 >= y1) return;
        at(x0, y0) += value;
        at(x1, y0) -= value;
        at(x0, y1) -= value;
        at(x1, y1) += value;
    }

    void merge(const DifferenceGrid& other) {
        for (std::size_t k = 0; k < table_.size(); ++k) table_[k] += other.table_[k];
    }

    // The total of every cell, row by row.
    std::vector<Value> totals() const {
        std::vector<Value> cells(static_cast<std::size_t>(width_) * height_);
        std::vector<Value> column(static_cast<std::size_t>(width_), Value{});
        for (int y = 0; y < height_; ++y) {
            Value running{};
            for (int x = 0; x < width_; ++x) {
                running += table_[index(x, y)];
                column[static_cast<std::size_t>(x)] += running;
                cells[static_cast<std::size_t>(y) * width_ + x] = column[static_cast<std::size_t>(x)];
            }
        }
        return cells;
    }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * (width_ + 1) + x; }
    Value& at(int x, int y) { return table_[index(x, y)]; }

    int width_;
    int height_;
    std::vector<Value> table_;
};

}  // namespace analysis
