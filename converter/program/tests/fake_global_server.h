// A scripted model of GlobalServer's windows behind the window interface, on a virtual
// clock: its main window with the filter box, the Import Data and Delete Data wizards,
// the file dialog with its error box, the progress windows and the closing message.
// Every posted or sent message is logged as "<window> <message> <wparam>".
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vantor/window_api.h"

namespace vantor::testing {

// Post and Send both end in deliver, which logs the message and then plays GlobalServer's
// reaction. Delayed reactions are queued by after() and run inside Sleep, so time passes only when
// the code under test sleeps.
class FakeGlobalServer : public WindowApi {
public:
    struct Window {
        std::string cls, caption, text;
        std::uint32_t pid = 0;
        WindowHandle parent = 0;
        bool alive = true;
        std::string name;  // for the log
    };

    // The file dialog takes only these names; others get its error box.
    std::set<std::string> existing_files;
    bool russian = false;             // the file dialog's and the buttons' captions
    // When false, the wizard closes at once and the closing message follows 1500 ms later.
    bool deletion_progress = true;    // the "Deleting data" window shows
    int progress_ms = 300;            // how long a progress window stays
    // When true, what should follow the progress window never happens either, so neither the
    // symbol page nor a closing message appears.
    bool never_close_progress = false;
    bool main_captioned_like_message = true;

    std::vector<std::string> log;
    std::vector<std::string> typed_files;       // file names the dialog accepted
    // Keys 0 to 3 are from date, to date, from time and to time. Arrows are not recorded, so 12
    // April 2001 reads "04122001".
    std::map<int, std::string> typed_fields;    // delete wizard field -> keys typed
    long long now_ms = 0;

    WindowHandle main = 0, other_process_window = 0;

    FakeGlobalServer() {
        main = add("OmegaResearchGlobalServer", main_captioned_like_message ? "GlobalServer" : "", 0, "main");
        WindowHandle panel = add("TPanel", "", main, "panel");
        add("Static", "Filter:", panel, "filter-label");
        filter_ = add("ComboBox", "", panel, "filter");
        // Has no parent, because the code under test looks for the list among the top-level
        // windows.
        add("ComboLBox", "", 0, "filter-list");
        // A window of another process with the caption of the closing message.
        other_process_window = add("#32770", "GlobalServer", 0, "stranger");
        // All other windows get process 7 from add(), so this one must be passed over by its
        // process alone.
        windows_[other_process_window].pid = 99;
    }

    bool alive(WindowHandle w) const {
        auto it = windows_.find(w);
        return it != windows_.end() && it->second.alive;
    }
    // Dead windows are skipped. Names may repeat, as "next" does in both wizards; the oldest live
    // one is returned.
    WindowHandle find(const std::string& name) const {
        for (const auto& [handle, w] : windows_)
            if (w.name == name && w.alive) return handle;
        return 0;
    }
    // Shows that a close message reached the window while it was alive; a window that went away by
    // itself does not count.
    bool closed(const std::string& name) const {
        for (const auto& line : log)
            if (line == name + " close 0") return true;
        return false;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& line : log) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    // WindowApi
    std::vector<WindowHandle> TopLevelWindows() override {
        std::vector<WindowHandle> out;
        for (const auto& [handle, w] : windows_)
            if (w.alive && w.parent == 0) out.push_back(handle);
        // Newest first, as the system lists the window just shown on top.
        return {out.rbegin(), out.rend()};
    }
    // Covers all levels below the parent, in order of creation.
    std::vector<WindowHandle> Descendants(WindowHandle parent) override {
        std::vector<WindowHandle> out;
        for (const auto& [handle, w] : windows_)
            if (w.alive && is_below(handle, parent)) out.push_back(handle);
        return out;
    }
    // The alive test comes first because indexing the map with an unknown handle would insert an
    // empty window.
    std::string ClassName(WindowHandle w) override { return alive(w) ? windows_[w].cls : ""; }
    std::string Caption(WindowHandle w) override { return alive(w) ? windows_[w].caption : ""; }
    std::uint32_t ProcessId(WindowHandle w) override { return alive(w) ? windows_[w].pid : 0; }
    WindowHandle Parent(WindowHandle w) override { return alive(w) ? windows_[w].parent : 0; }
    bool Exists(WindowHandle w) override { return alive(w); }
    // Posted messages take effect at once, just like sent ones; where a delay matters, deliver
    // queues a timer.
    void Post(WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) override {
        deliver(w, m, wp, lp);
    }
    std::intptr_t Send(WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) override {
        deliver(w, m, wp, lp);
        return 0;
    }
    void SetText(WindowHandle w, const std::string& text) override {
        if (!alive(w)) return;
        // Logged before the text may be dropped, so a test can count the attempts.
        log.push_back(windows_[w].name + " settext " + text);
        // The dialog's box is not ready at once the first time: it drops one text.
        if (w == file_box_ && !box_ready_) {
            box_ready_ = true;
            return;
        }
        windows_[w].text = text;
    }
    std::string GetText(WindowHandle w, int max) override {
        return alive(w) ? windows_[w].text.substr(0, static_cast<size_t>(max)) : "";
    }
    // Keeps the order of fields_, on which the typing of dates and times depends.
    std::vector<WindowHandle> TabStops(WindowHandle page) override {
        std::vector<WindowHandle> out;
        for (WindowHandle f : fields_)
            if (alive(f) && windows_[f].parent == page) out.push_back(f);
        return out;
    }
    void FocusControl(WindowHandle control) override { log.push_back(windows_[control].name + " focus"); }
    // Moves the virtual clock, then runs every timer that is due. A timer set by an action counts
    // from the new time, not from the moment its cause was due.
    void Sleep(int ms) override {
        now_ms += ms;
        for (size_t i = 0; i < timers_.size();) {
            if (timers_[i].first <= now_ms) {
                // Copied before the erase, which would destroy it. The scan then starts again from
                // 0, because the action may have added timers.
                auto action = timers_[i].second;
                timers_.erase(timers_.begin() + static_cast<long>(i));
                action();
                i = 0;
            } else {
                ++i;
            }
        }
    }

private:
    // Handles count up from 1 and are not reused, so 0 stays free to mean no window and a higher
    // handle means a newer window.
    WindowHandle add(const std::string& cls, const std::string& caption, WindowHandle parent, const std::string& name) {
        WindowHandle h = next_++;
        Window w;
        w.cls = cls;
        w.caption = caption;
        w.parent = parent;
        w.pid = 7;
        w.name = name;
        windows_[h] = w;
        return h;
    }
    // Climbs from parent to parent; a window is not below itself.
    bool is_below(WindowHandle w, WindowHandle ancestor) {
        for (WindowHandle p = windows_[w].parent; p != 0; p = windows_[p].parent)
            if (p == ancestor) return true;
        return false;
    }
    // Marks windows dead instead of erasing them, which keeps the loop over the map valid through
    // the recursion. Children go with their parent.
    void destroy(WindowHandle w) {
        if (!alive(w)) return;
        windows_[w].alive = false;
        for (auto& [handle, other] : windows_)
            if (other.parent == w) destroy(handle);
    }
    void after(int ms, std::function<void()> action) { timers_.emplace_back(now_ms + ms, std::move(action)); }
    std::string next_caption() const { return russian ? "Далее >" : "&Next >"; }
    std::string finish_caption() const { return russian ? "Готово" : "Finish"; }

    // The window is removed before then() runs, so the follow-up windows appear after the progress
    // window is gone.
    void progress_then(const std::string& caption, const std::string& name, std::function<void()> then) {
        WindowHandle p = add("#32770", caption, 0, name);
        if (never_close_progress) return;
        after(progress_ms, [this, p, then] {
            destroy(p);
            then();
        });
    }
    void closing_message() { add("#32770", "GlobalServer", 0, "message"); }

    void deliver(WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t) {
        // Messages to dead windows leave no trace in the log.
        if (!alive(w)) return;
        std::string name = windows_[w].name;
        std::string what;
        switch (m) {
            case wm::Close: what = "close"; break;
            case wm::Command: what = "command"; break;
            case wm::KeyDown: what = "keydown"; break;
            case wm::KeyUp: what = "keyup"; break;
            case wm::SysKeyDown: what = "syskeydown"; break;
            case wm::SysKeyUp: what = "syskeyup"; break;
            case wm::SysCommand: what = "syscommand"; break;
            default: what = "msg" + std::to_string(m); break;
        }
        // Written before the reaction, so a window's own close is logged under its name.
        log.push_back(name + " " + what + " " + std::to_string(wp));
        if (m == wm::Close) {
            destroy(w);
            return;
        }
        if (w == main && (m == wm::KeyDown || m == wm::SysKeyDown)) {
            // Only key presses are gathered. Alt itself is added too, so Alt+F, I, V ends in
            // "FIV", which opens the import wizard; Alt+F, D ends in "FD".
            keys_ += static_cast<char>(wp);
            if (keys_.size() > 4) keys_.erase(0, keys_.size() - 4);
            if (keys_.substr(keys_.size() >= 3 ? keys_.size() - 3 : 0) == "FIV") open_import_wizard();
            if (keys_.size() >= 2 && keys_.substr(keys_.size() - 2) == "FD") after(200, [this] { open_delete_wizard(); });
            return;
        }
        // The right arrow's key code lies below that of '0', so it falls through the digit test.
        if (m == wm::KeyDown) {
            for (size_t i = 0; i < fields_.size(); ++i)
                if (fields_[i] == w && wp >= '0' && wp <= '9') typed_fields[static_cast<int>(i)] += static_cast<char>(wp);
            return;
        }
        if (m != wm::Command) return;
        // The id is the low word; a command counts only when it reaches the window that owns it.
        const int id = static_cast<int>(wp & 0xFFFF);
        if (id == 5109 && w == import_page_) {
            after(200, [this] { open_file_dialog(); });
        } else if (id == 1 && w == dialog_) {
            // An unknown name leaves the dialog open and puts an error box with a similar caption
            // above it, as SmartImport's check expects.
            std::string file = windows_[file_box_].text;
            if (existing_files.count(file)) {
                typed_files.push_back(file);
                destroy(dialog_);
            } else {
                add("#32770", russian ? "Открыть" : "Open", 0, "error-box");
            }
        } else if (id == 12324 && w == import_wizard_) {
            // The first Next starts the reading of symbols; later ones are just counted, as those
            // pages ask for nothing.
            if (++import_next_ == 1)
                progress_then("Reading available symbols", "reading", [this] { show_symbol_group(); });
        } else if (id == 12325 && w == import_wizard_) {
            // The wizard goes away by itself before the message appears, so no close to it is
            // logged on success.
            progress_then("Importing Server 4.0 Format", "importing", [this] {
                destroy(import_wizard_);
                closing_message();
            });
        } else if (id == 12325 && w == delete_wizard_) {
            if (deletion_progress) {
                progress_then("Deleting data", "deleting", [this] {
                    destroy(delete_wizard_);
                    closing_message();
                });
            } else {
                destroy(delete_wizard_);
                after(1500, [this] { closing_message(); });
            }
        }
    }

    void open_import_wizard() {
        import_wizard_ = add("#32770", "Import Data", 0, "import-wizard");
        import_page_ = add("#32770", "Import Data", import_wizard_, "import-page");
        add("Button", "&Browse...", import_page_, "browse");
        add("Button", next_caption(), import_wizard_, "next");
        add("Button", finish_caption(), import_wizard_, "finish");
        import_next_ = 0;
    }
    void open_file_dialog() {
        dialog_ = add("#32770", russian ? "Открытие файла" : "Open", 0, "file-dialog");
        file_box_ = add("Edit", "", dialog_, "file-box");
        add("Button", russian ? "&Открыть" : "&Open", dialog_, "open");
        // Every new dialog drops its first text again, which forces the code under test to write
        // and read back for each archive.
        box_ready_ = false;
    }
    void show_symbol_group() {
        // The three choices are children of the group, so the command for All Symbols is logged
        // under "show-group".
        WindowHandle group = add("Button", "Show:", import_page_, "show-group");
        add("Button", "Symbols matching those in Portfolio", group, "in-portfolio");
        add("Button", "Symbols matching those selected in Portfolio", group, "selected-portfolio");
        add("Button", "All Symbols", group, "all-symbols");
    }
    void open_delete_wizard() {
        delete_wizard_ = add("#32770", "Delete Data", 0, "delete-wizard");
        WindowHandle page = add("#32770", "Export Data", delete_wizard_, "export-page");
        fields_.clear();
        // This order sets the index used in typed_fields and the order returned by TabStops.
        for (const char* field : {"from-date", "to-date", "from-time", "to-time"})
            fields_.push_back(add("SysDateTimePick32", "", page, field));
        add("Button", next_caption(), delete_wizard_, "next");
        add("Button", finish_caption(), delete_wizard_, "finish");
    }

    std::map<WindowHandle, Window> windows_;
    WindowHandle next_ = 1;
    std::vector<std::pair<long long, std::function<void()>>> timers_;
    std::string keys_;
    WindowHandle filter_ = 0, import_wizard_ = 0, import_page_ = 0, dialog_ = 0, file_box_ = 0,
                 delete_wizard_ = 0;
    std::vector<WindowHandle> fields_;
    bool box_ready_ = false;
    int import_next_ = 0;
};

}  // namespace vantor::testing
