/*
 * Finds, reads and writes the item list file of one folder, and words the refusal of symbols too
 * long for a MetaStock folder. Reading tells a missing list from one that exists but cannot be
 * read, so a caller can treat the first as empty and protect the second. Writing goes through a
 * second file that is renamed over the list.
 */
#include "shell/items_file.h"

#include <filesystem>
#include <fstream>

#include "fw/code_page.h"
#include "components/reg.h"

namespace shell {

namespace fs = std::filesystem;

// The folder must already end in its separator, because the name is joined straight on.
std::string ItemsFilePath(const std::string& folder) { return folder + kItemsFileName; }

ItemsFileRead ReadItemsFile(const std::string& folder, fw::DataSet& table) {
    const fs::path path = fs::u8path(ItemsFilePath(folder));
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, which may also be set when the path does not exist.
    if (status.type() == fs::file_type::not_found) return ItemsFileRead::Missing;
    if (ec || status.type() != fs::file_type::regular) return ItemsFileRead::Unreadable;
    std::string header;
    if (!comp::LoadTableFromText(ItemsFilePath(folder), ';', table, header)) return ItemsFileRead::Unreadable;
    return ItemsFileRead::Read;
}

bool WriteItemsFile(const std::string& folder, fw::DataSet& table) {
    return WriteItemsText(folder, comp::TableToText(table, ';', ""));
}

bool WriteItemsText(const std::string& folder, const std::string& text, std::string_view temporary_suffix) {
    const fs::path target = fs::u8path(ItemsFilePath(folder));
    const fs::path temporary = fs::u8path(ItemsFilePath(folder) + std::string(temporary_suffix));
    std::error_code ec;
    bool written;
    {
        // The list is kept in the system's code page, as earlier versions wrote it.
        const std::string stored = fw::SystemCodePage().FromUtf8(text);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
        out.close();
        // Checked after close, so a failure to flush the last bytes counts too.
        written = !out.fail();
    }
    if (written) fs::rename(temporary, target, ec);
    if (!written || ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

std::string SymbolTooLongMessage(const std::string& symbol, bool bid_ask) {
    // The length is counted in stored bytes: an accented letter of two UTF-8 bytes is one in a
    // single-byte code page.
    const int limit = bid_ask ? kMaxFolderSymbol - kBidAskSuffixLength : kMaxFolderSymbol;
    // The masters hold the symbol in the system's code page.
    if (static_cast<int>(fw::SystemCodePage().FromUtf8(symbol).size()) <= limit) return {};
    std::string text = "The symbol '" + symbol + "' is too long for a MetaStock folder: ";
    if (bid_ask)
        text += "with \"-ASK\" and \"-BID\" added for the bid and ask series it may have at most " +
                std::to_string(limit) + " characters.";
    else
        text += "it may have at most " + std::to_string(limit) + " characters.";
    return text;
}

}  // namespace shell
