// What a MetaStock folder holds, as text: one line per security in use (symbol, period,
// bar count, first and last bar), and with every_bar each bar on a line of its own.
// Opens the folder as a reader of the folder's lock files would and closes it again.
#pragma once

#include <string>

namespace mslist {

// The listing in *out; false with the reason in *out when the folder cannot be opened.
bool list_folder(const std::string& folder, bool every_bar, std::string* out);

}  // namespace mslist
