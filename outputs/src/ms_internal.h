// Shared pieces of the MetaStock library's source files.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "ms_bytes.h"
#include "ms_file.h"
#include "outputs/metastock.h"

namespace msinternal {

// Sets the library's one last-error text.
void set_error(std::string text);

// Copies at most max bytes of text into a zero-terminated field of width bytes.
template <std::size_t N>
void copy_text(char (&field)[N], std::string_view text, std::size_t max = N - 1) {
    std::size_t n = std::min({text.size(), max, N - 1});
    for (std::size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : 0;
}

// Whole-file write as the library does it: from the start, cut at the new end when asked,
// then flushed to the disk when durable. The lock files are not made durable: they only
// describe the running session, and a folder found with stale ones is rebuilt from its
// masters, so a disk flush on every lock would only slow each call down.
bool write_whole(MSHandle handle, const msbytes::Bytes& image, bool cut, bool durable = true);

std::string_view text_of(const char* field);
// The files' texts are the system's code page, the program's UTF-8: a text of a field as
// a file holds it (at most width bytes, whole characters), and one read from a file.
std::string stored_text(const char* field, std::size_t width);
std::string program_text(std::string_view stored);

// Deletes the four lock files of the folder.
void remove_lock_files(MSDirectory* dir);

const char* const kCopyright = "Copyright (C) 1992,98 Equis International";

}  // namespace msinternal
