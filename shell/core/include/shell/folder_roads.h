// Which road holds the MetaStock folders now: the one answer every road that opens, writes,
// clears or rebuilds a folder asks before it starts, so that two roads never meet on them
// while one of them waits for a box.
//
// The roads: the download pass (from its start to its end), the fast history download
// (while its worker runs), the second source's writes (while a batch is written or waits
// for the answer to one of its boxes), the options dialog (while it is open) and its folder
// commands (inside it). A road that would start while another holds the folders is refused
// (Take is false; Refusal says why, for the road's message) and either waits (the second
// source's batch, taken up again when the folders are given) or says so and ends there.
// Once the program closes (Close) every road is refused, and a question answered after
// that ends its road.
//
// The controls follow the owner: every change of holder, and every question of the holder
// opened or answered, is told to the one listener (the main window's UpdateControls).
//
// Threads: main thread only; a worker's road is taken as it starts and given as it ends,
// both on the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace shell {

enum class FolderRoad { None, Pass, FastDownload, SecondSource, OptionsDialog, OptionsCommand };

class FolderRoads {
public:
    // True when road holds the folders now (taken, or held by it already). A folder command
    // is taken inside the open options dialog; it gives them back to the dialog.
    bool Take(FolderRoad road);
    // Gives the folders up, when road holds them; the roads waiting are told, in order.
    void Give(FolderRoad road);
    FolderRoad Holder() const { return holder_; }
    bool Holds(FolderRoad road) const { return holder_ == road; }
    // True when road could take the folders now.
    bool Free(FolderRoad road) const;
    // Why road may not take them now ("" when it may), as the road's message says it.
    std::string Refusal(FolderRoad road) const;

    // The holder waits for the answer to one of its boxes (counted: a road may have one
    // question of each kind open).
    void QuestionOpened(FolderRoad road);
    void QuestionAnswered(FolderRoad road);
    // A question of some road is up.
    bool Asking() const { return questions_ > 0; }
    // Some road holds the folders or asks: the commands that would start another road (or
    // change what a road reads) wait.
    bool Busy() const { return holder_ != FolderRoad::None || Asking(); }

    // Runs once the folders are given (at once when road may take them now); a road whose
    // data waits behind another's work takes it up there.
    void WhenFree(FolderRoad road, std::function<void()> resume);

    // The program closes: no road starts any more, and nothing waits.
    void Close();
    bool Closed() const { return closed_; }

    // The one listener of every change (the controls).
    void SetChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    static const char* NameOf(FolderRoad road);

private:
    void changed();

    FolderRoad holder_ = FolderRoad::None;
    bool command_in_dialog_ = false;  // the folder command was taken inside the dialog
    int questions_ = 0;
    bool closed_ = false;
    struct Waiting {
        FolderRoad road;
        std::function<void()> resume;
    };
    std::vector<Waiting> waiting_;
    std::function<void()> changed_;
};

// Gives a road's hold back as it goes: a road taken for one call (the options dialog while
// it runs, a folder command).
class HeldRoad {
public:
    HeldRoad(FolderRoads* roads, FolderRoad road) : roads_(roads), road_(road) {}
    ~HeldRoad() {
        if (roads_) roads_->Give(road_);
    }
    HeldRoad(const HeldRoad&) = delete;
    HeldRoad& operator=(const HeldRoad&) = delete;

private:
    FolderRoads* roads_;
    FolderRoad road_;
};

}  // namespace shell
