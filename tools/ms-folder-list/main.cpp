// ms-folder-list: prints what a MetaStock folder holds (securities, their bar counts and
// their first and last bars; with --bars every bar).
#include <cstdio>
#include <cstring>
#include <string>

#include "folder_listing.h"

int main(int argc, char** argv) {
    bool every_bar = false;
    const char* folder = nullptr;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--bars") == 0) every_bar = true;
        else if (!folder && argv[k][0] != '-') folder = argv[k];
        else folder = nullptr, k = argc;
    }
    if (!folder) {
        std::fprintf(stderr, "usage: ms-folder-list [--bars] FOLDER\n");
        return 2;
    }
    std::string text;
    const bool ok = mslist::list_folder(folder, every_bar, &text);
    std::fputs(text.c_str(), ok ? stdout : stderr);
    if (!ok) std::fputc('\n', stderr);
    return ok ? 0 : 1;
}
