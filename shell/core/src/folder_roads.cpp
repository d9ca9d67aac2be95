// Which road holds the MetaStock folders.
#include "shell/folder_roads.h"

#include <utility>

namespace shell {

// Lets one road at a time hold the folders: Take claims them, and Give releases them and resumes
// the roads queued by WhenFree in order of arrival. The options dialog can lend its hold to a
// folder command and gets it back afterwards. After Close nothing more is granted.
const char* FolderRoads::NameOf(FolderRoad road) {
    switch (road) {
        case FolderRoad::Pass: return "the download pass";
        case FolderRoad::FastDownload: return "the fast download";
        case FolderRoad::SecondSource: return "the second source";
        case FolderRoad::OptionsDialog: return "the options dialog";
        case FolderRoad::OptionsCommand: return "a folder command of the options dialog";
        case FolderRoad::None: break;
    }
    return "nothing";
}

// The holder's own road counts as free, so a repeated Take succeeds but is not counted: one Give
// ends the hold.
bool FolderRoads::Free(FolderRoad road) const {
    if (closed_ || road == FolderRoad::None) return false;
    if (holder_ == FolderRoad::None || holder_ == road) return true;
    return road == FolderRoad::OptionsCommand && holder_ == FolderRoad::OptionsDialog;
}

std::string FolderRoads::Refusal(FolderRoad road) const {
    if (Free(road)) return "";
    if (closed_) return "The program is closing.";
    return std::string("The MetaStock folders are in use by ") + NameOf(holder_) + ".";
}

bool FolderRoads::Take(FolderRoad road) {
    if (!Free(road)) return false;
    if (holder_ == road) return true;
    // Only OptionsCommand gets past Free while the dialog holds, so true here marks a borrowed
    // hold that Give hands back.
    command_in_dialog_ = holder_ == FolderRoad::OptionsDialog;
    holder_ = road;
    changed();
    return true;
}

void FolderRoads::Give(FolderRoad road) {
    if (holder_ != road || road == FolderRoad::None) return;
    holder_ = road == FolderRoad::OptionsCommand && std::exchange(command_in_dialog_, false) ? FolderRoad::OptionsDialog
                                                                                              : FolderRoad::None;
    changed();
    // Each waiting road in turn, while the folders stay free for it; one that takes them
    // holds the rest back until it gives them.
    while (!closed_ && !waiting_.empty() && Free(waiting_.front().road)) {
        // Taken out of the queue before it runs, since resume may call Take, Give or WhenFree and
        // change waiting_.
        Waiting next = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        next.resume();
    }
}

// Whether run at once or later, resume starts without the hold and has to call Take itself.
void FolderRoads::WhenFree(FolderRoad road, std::function<void()> resume) {
    if (closed_) return;
    if (Free(road)) {
        resume();
        return;
    }
    for (const Waiting& w : waiting_)
        if (w.road == road) return;  // one resumption a road: it takes up all it holds
    waiting_.push_back({road, std::move(resume)});
}

void FolderRoads::QuestionOpened(FolderRoad) {
    ++questions_;
    changed();
}

void FolderRoads::QuestionAnswered(FolderRoad) {
    if (questions_ > 0) --questions_;
    changed();
}

// holder_ stays set, so its road can still Give, but no waiting road is resumed.
void FolderRoads::Close() {
    closed_ = true;
    waiting_.clear();
    changed();
}

void FolderRoads::changed() {
    if (changed_) changed_();
}

}  // namespace shell
