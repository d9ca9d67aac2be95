// The few file operations the MetaStock library needs, over the C runtime of each
// platform (no window system): open with a disposition and a sharing mode, positional
// reads and writes, size, cut, flush; attributes, deletion and folder listing. Paths are
// UTF-8 and behave as on Windows everywhere (see native_path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outputs/metastock.h"

namespace msfile {

enum class Access { Read, Write, ReadWrite };
// None: no other open of the file may exist meanwhile, and it refuses other opens.
enum class Share { None, ReadWrite };

struct OpenOptions {
    Access access = Access::ReadWrite;
    Share share = Share::ReadWrite;
    bool delete_on_close = false;
};

// A descriptor, or MS_INVALID_HANDLE.
MSHandle open(const std::string& path, MSDisposition disposition, const OpenOptions& options);
void close(MSHandle& handle);  // closes a valid handle and marks it invalid
int64_t size(MSHandle handle);  // -1 on failure
// Reads up to n bytes at offset; the number read, -1 on failure.
int64_t read_at(MSHandle handle, int64_t offset, void* buffer, std::size_t n);
bool read_all(MSHandle handle, std::vector<uint8_t>& bytes);
bool write_at(MSHandle handle, int64_t offset, const void* buffer, std::size_t n);
bool truncate(MSHandle handle, int64_t size);
bool flush(MSHandle handle);

bool exists(const std::string& path);
bool remove(const std::string& path);
// Renames from to to, replacing a file named to.
bool rename_over(const std::string& from, const std::string& to);
bool set_read_only(const std::string& path, bool on);
bool is_read_only(const std::string& path);
// Names of the plain files of a folder.
std::vector<std::string> list_folder(const std::string& folder);
bool remove_folder(const std::string& folder);

// The path the platform is given: on Windows the path itself; elsewhere backslashes become
// slashes, trailing dots and blanks of the file name are dropped, and an existing file of
// the folder whose name differs only in case is taken.
std::string native_path(const std::string& path);

// Equal when they match ignoring ASCII case.
bool same_name(const std::string& a, const std::string& b);

}  // namespace msfile
