// What Dorv is doing, in one place: the download pass's state and the row it works on, the
// statistics window's counters, and which workers run. The download pass and the quote
// handling write it; the windows only read it (the main wiring hands them a const one).
//
// Threads: the pass's state and its current item are the main thread's. The counters and
// the fast history download's flag are atomics: a worker may count and report while the
// main thread reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/folder_roads.h"

namespace shell {

class DorvStatus {
public:
    // The download pass: whether it runs, and the options row it works on (Name, PeriodStr
    // and Directory joined by ";"; "" while no pass runs).
    bool PassRunning() const { return pass_running_; }
    const std::string& CurrentItem() const { return current_item_; }
    void PassStarted() { pass_running_ = true; }
    void PassEnded() {
        pass_running_ = false;
        current_item_.clear();
    }
    void SetCurrentItem(std::string key) { current_item_ = std::move(key); }

    // The statistics window's counters: history bars written by the pass, realtime quotes
    // handled, records of the second source.
    std::uint64_t HistoryRecords() const { return history_records_.load(std::memory_order_relaxed); }
    std::uint64_t RealtimeRecords() const { return realtime_records_.load(std::memory_order_relaxed); }
    std::uint64_t SecondSourceRecords() const { return second_source_records_.load(std::memory_order_relaxed); }
    void AddHistoryRecords(std::uint64_t n) { history_records_.fetch_add(n, std::memory_order_relaxed); }
    void AddRealtimeRecord() { realtime_records_.fetch_add(1, std::memory_order_relaxed); }
    void AddSecondSourceRecords(std::uint64_t n) { second_source_records_.fetch_add(n, std::memory_order_relaxed); }
    // The second source counts its lines since its last connect.
    void SetSecondSourceRecords(std::uint64_t n) { second_source_records_.store(n, std::memory_order_relaxed); }

    // A step of the download work holds the hourglass (the pass's timer tick and answers,
    // the fast history download's worker); Start waits while it is shown.
    bool Busy() const { return busy_.load(std::memory_order_acquire); }
    void SetBusy(bool busy) { busy_.store(busy, std::memory_order_release); }

    // The fast history download's worker runs (its part sets this when it starts and ends).
    bool FastDownloadRunning() const { return fast_download_running_.load(std::memory_order_acquire); }
    void SetFastDownloadRunning(bool running) { fast_download_running_.store(running, std::memory_order_release); }

    // Which road holds the MetaStock folders (main thread only).
    FolderRoads& Folders() { return folders_; }
    const FolderRoads& Folders() const { return folders_; }

private:
    FolderRoads folders_;
    bool pass_running_ = false;
    std::string current_item_;
    std::atomic<std::uint64_t> history_records_{0}, realtime_records_{0}, second_source_records_{0};
    std::atomic<bool> busy_{false}, fast_download_running_{false};
};

}  // namespace shell
