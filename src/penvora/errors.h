#pragma once

#include <stdexcept>
#include <string>

namespace penvora {

// Base of every failure the suite raises; what() is the text shown to the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad content: a value, a column or a row that does not have the expected form.
// The message names the value, the file and, where there is one, the line.
class ValueError : public Error {
public:
    using Error::Error;
};

// A file or folder that cannot be opened, read or written. error_code is the
// errno value when the operating system reported one, 0 otherwise.
class IoError : public Error {
public:
    explicit IoError(const std::string& message, int error_code = 0)
        : Error(message), error_code_(error_code) {}
    int error_code() const { return error_code_; }

private:
    int error_code_;
};

// A file that does not exist (the platform's file-not-found error).
class FileNotFoundError : public IoError {
public:
    using IoError::IoError;
};

// A caller broke a documented precondition: a programming error, never bad
// input. Checked in every build type (unlike assert) and deliberately not an
// Error, so that handlers showing users' mistakes do not present it as one.
class ProgramError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace penvora
