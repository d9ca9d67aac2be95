// The TradingSolutions export: each block of bars the bar writer stores also replaces the
// rows of the ticker's data series in TradingSolutions' port database "NDTSPort.mdb" from
// the block's first bar on, and the database gets an exchange row named KAVRO once.
//
// Work folder: "Work 2.1" of HKEY_CURRENT_USER \Software\NeuroDimension\TradingSolutions\
// Settings, else the folder of "Workspace0" of ...\TradingSolutions\__MRUFileList. The
// database is opened with the user Admin and the export's password; the connection lasts
// one export or registration.
//
// Tables: "Data" ("Ticker", "Data ID"), "Data Series:<Data ID>" ("Date", "Open", "High",
// "Low", "Close", "Volume"), "Exchanges". A series' table name is built from the integer of
// its "Data ID" only. Series are TradingSolutions' own: a ticker without one is skipped.
//
// Threads: ExportBars runs on the bar writer's thread (main thread or the fast download's
// worker), RegisterExchange on the main thread; nothing is shared between calls but the
// settings, which are fixed at construction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fw/database.h"
#include "outputs/metastock_folders.h"

namespace outputs {

// The port database's password unless the settings give another.
inline constexpr const char* kTradingSolutionsPassword = "qarvimto";

// The work folder ending in "\", or "" when neither registry value gives one.
std::string TradingSolutionsWorkFolder();

// The KAVRO row of "Exchanges".
fw::DbFields TradingSolutionsExchangeRow();

class TradingSolutionsExport final : public BarExport {
public:
    TradingSolutionsExport(fw::DatabaseOpener open_database, std::string password)
        : open_database_(std::move(open_database)), password_(std::move(password)) {}

    // Replaces the series' rows from the first bar's time on with the bars, in one
    // transaction: a failure leaves the old rows. False, writing nothing, when
    // TradingSolutions has no work folder or the ticker no series. Raises fw::DbError when
    // the database cannot be opened or written.
    bool ExportBars(const std::vector<MSBar>& bars, const std::string& ticker);
    // The bar writer's block under its series symbol.
    void ExportBars(const ExportBlock& block) override { ExportBars(block.bars, block.security_symbol); }

    // Adds the exchange row unless a row is named KAVRO; true when it was added. False
    // when TradingSolutions has no work folder or its database no "Exchanges" table;
    // fw::DbError when the database cannot be opened or the row not written.
    bool RegisterExchange();

private:
    std::unique_ptr<fw::Database> connect();
    fw::DatabaseOpener open_database_;
    std::string password_;
};

}  // namespace outputs
