// The user's format settings for the length of a test, given back afterwards.
#pragma once

#include <utility>

#include "fw/text_forms.h"

namespace fw::testing {

class UserSettings {
public:
    explicit UserSettings(FormatSettings settings) : saved_(user_format_settings()) {
        set_user_format_settings(std::move(settings));
    }
    ~UserSettings() { set_user_format_settings(saved_); }
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

private:
    FormatSettings saved_;
};

}  // namespace fw::testing
