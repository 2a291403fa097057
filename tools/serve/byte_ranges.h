// The one byte range a file's answer may be cut to. A list of ranges is
// answered with the whole file (a server may ignore Range), so that no
// request can make an answer longer than the file; a Range of another unit
// is ignored; a bytes range that is malformed or lies past the end is 416.
#pragma once

#include <cstddef>
#include <string_view>

namespace serve {

struct RangeChoice {
    enum class Answer { whole, part, unsatisfiable };
    Answer answer = Answer::whole;
    std::size_t offset = 0;
    std::size_t length = 0;
};

RangeChoice chooseRange(std::string_view rangeHeader, std::size_t fileSize);

}  // namespace serve
