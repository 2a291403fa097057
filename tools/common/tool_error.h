#pragma once

#include <stdexcept>

namespace tool {

// A problem the user can fix (a file, an option, a study): the message is one
// line for standard error, printed by the program's one error handler.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tool
