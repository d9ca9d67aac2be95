// The error that the text and date conversions raise for a text or a value they cannot
// convert (a text that is not a number or not a date, a month 13 given to EncodeDate).
#pragma once

#include <stdexcept>
#include <string>

namespace fw {

class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace fw
