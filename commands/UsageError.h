// The error of bad input that every front end reports as such (the kxv program: one line on
// stderr, exit code 2): a name, file or value the caller gave that cannot be used.
#pragma once

#include <stdexcept>

namespace kxv::commands {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kxv::commands
