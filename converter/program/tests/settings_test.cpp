/*
 * Checks how the dialog's controls are saved to the registry and loaded again, with an in-memory
 * registry installed for the length of each test. read() and write() reach the same key directly,
 * so tests can inspect the raw strings or plant their own. Loaded values are optional, which keeps
 * "not stored" apart from an empty text or an unchecked box.
 */
#include "vantor/settings.h"

#include <gtest/gtest.h>

#include "fw/registry.h"

namespace vantor {
namespace {

class StoredControlsTest : public ::testing::Test {
protected:
    // set_registry returns the store in use until now, and the destructor puts it back. The user's
    // own registry is thus left out of the tests.
    StoredControlsTest() : previous_(fw::set_registry(&store_)) {}
    ~StoredControlsTest() override { fw::set_registry(previous_); }
    std::optional<std::string> read(const char* name) {
        // Opened without creating it, so a missing key reads as no value; write() passes true
        // because its first call has to create the key.
        auto key = store_.Open(fw::RegistryRoot::CurrentUser, kArchiveSettingsKey, false);
        return key ? key->ReadString(name) : std::nullopt;
    }
    void write(const char* name, const char* value) {
        store_.Open(fw::RegistryRoot::CurrentUser, kArchiveSettingsKey, true)->WriteString(name, value);
    }
    // Must stay declared before previous_: members are built in this order, and initialising
    // previous_ already hands out the address of store_.
    fw::MemoryRegistry store_;
    fw::RegistryStore* previous_;
};

TEST_F(StoredControlsTest, NothingStoredLeavesEveryControlAsItIs) {
    const StoredControls none = LoadStoredControls();
    EXPECT_FALSE(none.ms_dir || none.output_dir || none.selected || none.create || none.import || none.delete_data ||
                 none.delete_enabled);
    // One value creates the key, yet the other controls must still load as absent. A stored "0" is
    // a real false, not an absent value.
    write("EdtImport.Checked", "0");
    const StoredControls one = LoadStoredControls();
    EXPECT_EQ(one.import, false);
    EXPECT_FALSE(one.ms_dir || one.create || one.delete_enabled);
}

TEST_F(StoredControlsTest, SavedControlsAreStoredUnderTheirControlNamesAndLoadBack) {
    VantorControls shown;
    shown.ms_dir = "C:\\Data\\";
    // An empty text is stored as such and must load back as an empty string, not as absent.
    shown.output_dir = "";
    shown.from = 40000;  // not kept
    shown.selected = true;
    shown.create = false;
    shown.import = true;
    shown.delete_data = false;
    shown.delete_enabled = true;
    SaveStoredControls(shown);

    // The names and forms earlier versions read.
    EXPECT_EQ(read("EdtMsDir.Text"), "C:\\Data\\");
    EXPECT_EQ(read("EdtOutput.Text"), "");
    EXPECT_EQ(read("EdtSelected.Checked"), "1");
    EXPECT_EQ(read("EdtCreate.Checked"), "0");
    EXPECT_EQ(read("EdtImport.Checked"), "1");
    EXPECT_EQ(read("EdtDelete.Checked"), "0");
    EXPECT_EQ(read("EdtDelete.Enabled"), "1");

    const StoredControls back = LoadStoredControls();
    EXPECT_EQ(back.ms_dir, "C:\\Data\\");
    EXPECT_EQ(back.output_dir, "");
    EXPECT_EQ(back.selected, true);
    EXPECT_EQ(back.create, false);
    EXPECT_EQ(back.import, true);
    EXPECT_EQ(back.delete_data, false);
    EXPECT_EQ(back.delete_enabled, true);
}

TEST_F(StoredControlsTest, ACheckIsSetOnlyByOne) {
    // Only the exact text "1" sets a check: " 1" isn't trimmed and "2" isn't read as true. Other
    // texts load as a stored false, not as absent.
    for (const char* text : {"0", "", "true", "2", " 1"}) {
        write("EdtCreate.Checked", text);
        EXPECT_EQ(LoadStoredControls().create, false) << text;
    }
    write("EdtCreate.Checked", "1");
    EXPECT_EQ(LoadStoredControls().create, true);
}

}  // namespace
}  // namespace vantor
