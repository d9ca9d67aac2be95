// Tests of Dorv's windows and pieces inside the test's own process: the real registry
// under a key of the test's own (emptied before and after), the main thread's queue with
// its window, the application and its connection, and the data module.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "../../core/tests/prefixed_registry.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/registry.h"
#include "fw/win32/main_thread_window.h"
#include "fw/win32/registry.h"
#include "shell/data_modules.h"

namespace shell_test {

class InProcessDorv : public ::testing::Test {
protected:
    explicit InProcessDorv(std::string root) : root_(std::move(root)), reg{real, root_} {}
    void SetUp() override {
        real.DeleteKey(fw::RegistryRoot::CurrentUser, root_);
        fw::set_registry(&reg);
        fw::set_main_thread_queue(&queue);
        sck.RegisterInApplication(&app);
    }
    void TearDown() override {
        fw::set_main_thread_queue(nullptr);
        fw::set_registry(nullptr);
        real.DeleteKey(fw::RegistryRoot::CurrentUser, root_);
    }

    std::string root_;
    fw::win32::Win32Registry real;
    PrefixedRegistry reg;
    fw::MainThreadQueue queue;
    fw::win32::MainThreadWindow carrier{queue};
    comp::TZYRApplication app{queue};
    comp::TZYRSck sck{queue};
    shell::TDm dm;
};

}  // namespace shell_test
