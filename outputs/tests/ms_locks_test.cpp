#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "ms_reference.h"
#include "ms_test_support.h"
#include "outputs/metastock.h"

namespace {

using msref::Bytes;
using msref::TempFolder;

struct UserFile {
    unsigned users = 0, slots = 0;
    std::vector<std::string> names;  // per slot, "" when free
    std::vector<unsigned> stamps;
};

UserFile read_users(const TempFolder& folder) {
    Bytes b = msref::read_file(folder / "~MSFL.USR");
    UserFile u;
    EXPECT_EQ(msref::u32(b, 0), 0x4d01fe5du);
    u.users = msref::u16(b, 10);
    u.slots = msref::u16(b, 12);
    EXPECT_EQ(b.size(), (u.slots + 1) * 71u);
    EXPECT_EQ(b[16], 1);
    EXPECT_EQ(msref::raw(b, 17, 11), "Mar  4 2005");
    EXPECT_EQ(msref::raw(b, 29, 5), "v8.00");
    for (unsigned k = 0; k < u.slots; ++k) {
        std::size_t at = (k + 1) * 71;
        u.names.push_back(b[at] ? msref::text(b, at + 5, 66) : "");
        u.stamps.push_back(msref::u16(b, at + 1));
    }
    return u;
}

class MsLocks : public ::testing::Test {
protected:
    TempFolder folder{"locks"};
    void create(int n) {
        std::vector<MSSecurity> list;
        for (int i = 0; i < n; ++i) list.push_back(mstest::security("S" + std::to_string(i), i % 2 == 1));
        ASSERT_EQ(ms_create_directory(folder.text(), 800, n, list.data()), 1);
    }
    bool any_lock_file() const {
        for (const char* name : {"~MSFL.INX", "~MSFL.LCK", "~MSFL.SEC", "~MSFL.USR"})
            if (folder.has(name)) return true;
        return false;
    }
};

TEST_F(MsLocks, TwoUsersJoinLockAndLeave) {
    create(3);
    msref::write_file(folder / "MSabcd.TMP", Bytes(10, 1));  // a refresh file left behind
    MSDirectory* first = ms_open_directory(folder.text(), 800, "Dorv", "alice");
    ASSERT_NE(first, nullptr) << ms_last_error();
    EXPECT_FALSE(folder.has("MSabcd.TMP"));
    EXPECT_TRUE(msref::read_only(folder / "MASTER"));
    EXPECT_TRUE(msref::read_only(folder / "EMASTER"));
    UserFile u = read_users(folder);
    EXPECT_EQ(u.users, 1u);
    EXPECT_EQ(u.slots, 1u);
    EXPECT_EQ(u.names, (std::vector<std::string>{"Dorv:alice"}));
    EXPECT_NE(u.stamps[0], 0u);

    // The index: sorted by symbol, period in upper case, positions of the list.
    Bytes inx = msref::read_file(folder / "~MSFL.INX");
    ASSERT_EQ(inx.size(), 4u * 38);
    EXPECT_EQ(msref::u32(inx, 0), 0x4d1dfe5du);
    EXPECT_EQ(msref::u16(inx, 4), 800u);
    EXPECT_EQ(inx[10], 3);
    EXPECT_EQ(msref::text(inx, 38, 15), "S0");
    EXPECT_EQ(inx[38 + 31], 'D');
    EXPECT_EQ(inx[2 * 38 + 31], 'I');
    EXPECT_EQ(msref::u16(inx, 2 * 38 + 32), 5u);
    EXPECT_EQ(msref::u16(inx, 3 * 38 + 34), 3u);
    Bytes sec = msref::read_file(folder / "~MSFL.SEC");
    ASSERT_EQ(sec.size(), 4u * 178);
    EXPECT_EQ(msref::u32(sec, 6), msref::u32(inx, 6));
    EXPECT_EQ(msref::u32(sec, 10), 3u);
    EXPECT_EQ(msref::u32(sec, 14), 3u);
    EXPECT_EQ(msref::u32(sec, 18), 1u);
    EXPECT_EQ(msref::u32(sec, 26), 4u);
    EXPECT_EQ(msref::text(sec, 30, 42), "Copyright (C) 1992,98 Equis International");
    EXPECT_EQ(msref::u16(sec, 75), 800u);
    EXPECT_EQ(msref::text(sec, 2 * 178 + 5, 15), "S1");
    EXPECT_EQ(sec[2 * 178 + 74], 0xBF);
    EXPECT_EQ(msref::u32(sec, 2 * 178 + 162), 1u);
    EXPECT_EQ(msref::u32(sec, 2 * 178 + 166), 3u);
    EXPECT_EQ(msref::u32(sec, 3 * 178 + 166), 0u);
    EXPECT_EQ(msref::u32(sec, 178 + 128), 900000u);

    MSDirectory* second = ms_open_directory(folder.text(), 800, "Vantor", "bob");
    ASSERT_NE(second, nullptr) << ms_last_error();
    u = read_users(folder);
    EXPECT_EQ(u.users, 2u);
    EXPECT_EQ(u.names, (std::vector<std::string>{"Dorv:alice", "Vantor:bob"}));
    EXPECT_EQ(second->own_slot, 1);

    // Locks go through ~MSFL.LCK: kinds and the slot's bit, seen by the other user.
    MSSecurity* mine = ms_find_security(first, "S1");
    ASSERT_EQ(ms_lock_security(first, mine, MS_LOCK_WRITE, true), 1);
    Bytes lck = msref::read_file(folder / "~MSFL.LCK");
    EXPECT_EQ(msref::u32(lck, 0), 0x4d17fe5du);
    EXPECT_EQ(lck[10], 3);
    EXPECT_EQ(lck[2 * 37], MS_LOCK_WRITE);
    EXPECT_EQ(lck[2 * 37 + 1], 0x80);
    EXPECT_EQ(ms_security_locked(second, ms_find_security(second, "S1")), MS_LOCK_WRITE);
    ASSERT_EQ(ms_lock_security(second, ms_find_security(second, "S2"), MS_LOCK_READ, true), 1);
    EXPECT_EQ(ms_security_locked(first, ms_find_security(first, "S2")), MS_LOCK_READ);

    // A security added by the second user reaches the masters though the first leaves last.
    MSSecurity added = mstest::security("NEW", false);
    ASSERT_EQ(ms_add_security(second, &added), 1);

    // The first leaves: its lock is dropped, the second's stays; slot count stays 2.
    ms_close_directory(first);
    u = read_users(folder);
    EXPECT_EQ(u.users, 1u);
    EXPECT_EQ(u.slots, 2u);
    EXPECT_EQ(u.names, (std::vector<std::string>{"", "Vantor:bob"}));
    lck = msref::read_file(folder / "~MSFL.LCK");
    EXPECT_EQ(lck[2 * 37], 0);
    EXPECT_EQ(lck[3 * 37], MS_LOCK_READ);
    EXPECT_EQ(lck[3 * 37 + 1], 0x40);
    EXPECT_TRUE(msref::read_only(folder / "MASTER"));

    ms_close_directory(second);
    EXPECT_FALSE(any_lock_file());
    EXPECT_FALSE(msref::read_only(folder / "MASTER"));
    Bytes emaster = msref::read_file(folder / "EMASTER");
    EXPECT_EQ(msref::u16(emaster, 0), 4u);
    EXPECT_EQ(msref::text(emaster, 4 * 192 + 11, 14), "NEW");
}

TEST_F(MsLocks, LocksTakenAtOnceByTwoUsersAreNeitherLostNorLeftBehind) {
    // Two programs take and give back the read locks of their own securities over and
    // over, at the same time. Neither may write over the other's lock: each lock is in
    // the file while its owner holds it, and none is left once both have given theirs back.
    create(2);
    MSDirectory* first = ms_open_directory(folder.text(), 800, "Dorv", "alice");
    ASSERT_NE(first, nullptr);
    MSDirectory* second = ms_open_directory(folder.text(), 800, "Vantor", "bob");
    ASSERT_NE(second, nullptr);
    std::atomic<int> missing{0};
    auto take_and_give_back = [&](MSDirectory* dir, int index) {
        MSSecurity* s = &dir->securities[std::size_t(index)];
        const std::size_t at = std::size_t(index + 1) * MS_LOCK_RECORD;
        for (int i = 0; i < 1500; ++i) {
            ms_lock_security(dir, s, MS_LOCK_READ, true);
            const Bytes lck = msref::read_file(folder / "~MSFL.LCK");
            if (lck.size() <= at || !(lck[at] & MS_LOCK_READ) || !(lck[at + 1] & (0x80 >> dir->own_slot))) ++missing;
            ms_lock_security(dir, s, MS_LOCK_READ, false);
        }
    };
    std::thread other(take_and_give_back, second, 1);
    take_and_give_back(first, 0);
    other.join();
    EXPECT_EQ(missing, 0);
    const Bytes lck = msref::read_file(folder / "~MSFL.LCK");
    ASSERT_EQ(lck.size(), 3u * MS_LOCK_RECORD);
    for (std::size_t at : {std::size_t(MS_LOCK_RECORD), std::size_t(2 * MS_LOCK_RECORD)}) {
        EXPECT_EQ(lck[at], 0) << at;
        EXPECT_EQ(lck[at + 1], 0) << at;
    }
    ms_close_directory(first);
    ms_close_directory(second);
    EXPECT_FALSE(any_lock_file());
}

TEST_F(MsLocks, LeftoverSlotOfThisProgramIsTakenAgain) {
    create(1);
    MSDirectory* crashed = ms_open_directory(folder.text(), 800, "Dorv", "alice");
    ASSERT_NE(crashed, nullptr);
    MSDirectory* other = ms_open_directory(folder.text(), 800, "Vantor", "bob");
    ASSERT_NE(other, nullptr);
    ms_lock_security(crashed, &crashed->securities[0], MS_LOCK_WRITE, true);
    // The first program ends without leaving; a new run with the same names comes.
    ms_close_lock_files(crashed);
    MSDirectory* again = ms_open_directory(folder.text(), 800, "Dorv", "alice");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->own_slot, 0);
    // The dead run's write lock does not lock the new run out.
    EXPECT_EQ(msref::read_file(folder / "~MSFL.LCK")[37], 0);
    EXPECT_EQ(ms_security_locked(again, &again->securities[0]), 0);
    EXPECT_EQ(ms_security_locked(other, &other->securities[0]), 0);
    UserFile u = read_users(folder);
    EXPECT_EQ(u.users, 2u);
    EXPECT_EQ(u.slots, 2u);
    ms_close_directory(again);
    EXPECT_EQ(read_users(folder).users, 1u);
    EXPECT_EQ(msref::read_file(folder / "~MSFL.LCK")[37], 0);  // its old lock went with it
    ms_close_directory(other);
    EXPECT_FALSE(any_lock_file());
    delete crashed;
}

// The last user out writes the masters before it lets go of the lock files: when another
// program holds MASTER open, the close says so, the lock files stay with the securities
// added in the session and nobody in the folder, and the next program to leave last
// writes them into the masters.
TEST_F(MsLocks, TheLastUserWhoCannotRewriteTheMastersKeepsTheLockFiles) {
    create(1);
    MSDirectory* dir = ms_open_directory(folder.text(), 800, "Dorv", "alice");
    ASSERT_NE(dir, nullptr);
    MSSecurity added = mstest::security("ADDED", false);
    ASSERT_EQ(ms_add_security(dir, &added), 1);
    const std::vector<MSBar> bars = mstest::bars(3, mstest::kJan3_2005, mstest::kDay);
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "ADDED"), bars.data(), 3), 3);
    const Bytes master_before = msref::read_file(folder / "MASTER");
    {
        mstest::HeldOpen reader(folder / "MASTER");
        ASSERT_TRUE(reader.held());
        EXPECT_EQ(ms_close_directory(dir), 0);
        EXPECT_NE(ms_last_error().find("Error writing master"), std::string::npos) << ms_last_error();
    }
    for (const char* name : {"~MSFL.INX", "~MSFL.LCK", "~MSFL.SEC", "~MSFL.USR"}) EXPECT_TRUE(folder.has(name)) << name;
    EXPECT_EQ(read_users(folder).users, 0u);
    EXPECT_EQ(msref::read_file(folder / "MASTER"), master_before);

    MSDirectory* next = ms_open_directory(folder.text(), 800, "Vantor", "bob");
    ASSERT_NE(next, nullptr);
    ASSERT_NE(ms_find_security(next, "ADDED"), nullptr);
    EXPECT_EQ(ms_close_directory(next), 1);
    EXPECT_FALSE(any_lock_file());
    const Bytes master = msref::read_file(folder / "MASTER");
    ASSERT_EQ(msref::u16(master, 0), 2u);
    EXPECT_EQ(msref::raw(master, 2 * 53 + 36, 5), "ADDED");
    MSDirectory* reader = ms_open_directory(folder.text(), 800, "reader", "");
    ASSERT_NE(reader, nullptr);
    std::vector<MSBar> back;
    EXPECT_EQ(ms_read_bars(reader, ms_find_security(reader, "ADDED"), back), 3);
    ms_close_directory(reader);
}

// A set kept on purpose (its last user could not rewrite the masters, so it holds a
// security they lack) is joined, never built again, when joining fails for another reason
// than an unreadable set: here the user file is held by another program. The opening is
// refused and the set kept with its security, which the next opening finds.
TEST_F(MsLocks, ASetThatCannotBeJoinedForNowIsKeptNotBuiltAgain) {
    create(1);
    MSDirectory* dir = ms_open_directory(folder.text(), 800, "Dorv", "alice");
    ASSERT_NE(dir, nullptr);
    MSSecurity added = mstest::security("ADDED", false);
    ASSERT_EQ(ms_add_security(dir, &added), 1);
    {
        mstest::HeldOpen reader(folder / "MASTER");
        ASSERT_TRUE(reader.held());
        EXPECT_EQ(ms_close_directory(dir), 0);
    }
    {
        mstest::HeldOpen other(folder / "~MSFL.USR", true);
        ASSERT_TRUE(other.held());
        EXPECT_EQ(ms_open_directory(folder.text(), 800, "Vantor", "bob"), nullptr);
    }
    MSDirectory* next = ms_open_directory(folder.text(), 800, "Vantor", "bob");
    ASSERT_NE(next, nullptr) << ms_last_error();
    EXPECT_NE(ms_find_security(next, "ADDED"), nullptr);
    ms_close_directory(next);
}

// A lock-file set left by a program that ended while it built it (the four files created,
// nothing written yet) is built again from the masters by the next program; one that a
// live program holds is never built again under it.
TEST_F(MsLocks, AnUnreadableLockFileSetIsBuiltAgainOnlyWhenNobodyHoldsIt) {
    create(2);
    for (const char* name : {"~MSFL.INX", "~MSFL.LCK", "~MSFL.SEC", "~MSFL.USR"}) msref::write_file(folder / name, {});
    MSDirectory* dir = ms_open_directory(folder.text(), 800, "Dorv", "alice");
    ASSERT_NE(dir, nullptr) << ms_last_error();
    ASSERT_EQ(dir->securities.size(), 2u);
    EXPECT_STREQ(dir->securities[1].symbol, "S1");
    const UserFile users = read_users(folder);
    EXPECT_EQ(users.users, 1u);
    EXPECT_EQ(users.names, (std::vector<std::string>{"Dorv:alice"}));
    const std::vector<MSBar> bars = mstest::bars(2, mstest::kJan3_2005, mstest::kDay);
    EXPECT_EQ(ms_write_bars(dir, &dir->securities[0], bars.data(), 2), 2);

    // Its security file emptied under it: the next program is refused, the set stays.
    msref::write_file(folder / "~MSFL.SEC", {});
    EXPECT_EQ(ms_open_directory(folder.text(), 800, "Vantor", "bob"), nullptr);
    EXPECT_EQ(read_users(folder).names, (std::vector<std::string>{"Dorv:alice"}));
    EXPECT_TRUE(folder.has("~MSFL.INX"));
    // Leaving last, it cannot read the list back: it writes its own and says so.
    EXPECT_EQ(ms_close_directory(dir), 0);
    EXPECT_NE(ms_last_error().find("Error reading security"), std::string::npos) << ms_last_error();
    EXPECT_FALSE(any_lock_file());
    EXPECT_EQ(msref::u16(msref::read_file(folder / "MASTER"), 0), 2u);
}

// A leftover lock-file set with a read-only file in it (restored from a backup) that
// nobody holds is built again from the masters, for either program that opens the folder;
// while another program holds it, the open is refused, naming the file.
TEST_F(MsLocks, ALeftoverSetWithAReadOnlyFileIsBuiltAgainWhenNobodyHoldsIt) {
    create(2);
    const std::filesystem::path users = folder / "~MSFL.USR";
    const auto set_read_only = [&](bool on) {
        std::filesystem::permissions(users, std::filesystem::perms::owner_write,
                                     on ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
    };
    for (const char* program : {"Vantor", "Dorv"}) {
        SCOPED_TRACE(program);
        MSDirectory* ended = ms_open_directory(folder.text(), 800, "Dorv", "alice");
        ASSERT_NE(ended, nullptr) << ms_last_error();
        set_read_only(true);
        if (std::FILE* writable = std::fopen(users.string().c_str(), "r+b")) {
            std::fclose(writable);
            set_read_only(false);
            ms_close_directory(ended);
            GTEST_SKIP() << "this user writes read-only files";
        }
        EXPECT_EQ(ms_open_directory(folder.text(), 800, program, "bob"), nullptr);
        EXPECT_NE(ms_last_error().find("~MSFL.USR is read-only"), std::string::npos) << ms_last_error();
        // The first program ends without leaving the folder.
        ms_close_lock_files(ended);
        delete ended;
        MSDirectory* dir = ms_open_directory(folder.text(), 800, program, "bob");
        ASSERT_NE(dir, nullptr) << ms_last_error();
        EXPECT_EQ(dir->securities.size(), 2u);
        EXPECT_EQ(read_users(folder).names, (std::vector<std::string>{std::string(program) + ":bob"}));
        EXPECT_EQ(ms_close_directory(dir), 1) << ms_last_error();
        EXPECT_FALSE(any_lock_file());
    }
}

TEST_F(MsLocks, JoiningCountsOnlyWithASlotAndLeavingUndoesIt) {
    create(1);
    // Names with the separator in them still find their own slot on leaving.
    MSDirectory* colon = ms_open_directory(folder.text(), 800, "Dorv:4", "al:ice");
    ASSERT_NE(colon, nullptr);
    std::vector<MSDirectory*> others;
    for (int i = 1; i < MS_MAX_SLOTS; ++i) {
        others.push_back(ms_open_directory(folder.text(), 800, "P" + std::to_string(i), "u"));
        ASSERT_NE(others.back(), nullptr);
    }
    EXPECT_EQ(read_users(folder).users, 8u);
    // A ninth program gets no slot and is not counted; its leaving changes nothing.
    MSDirectory* ninth = ms_open_directory(folder.text(), 800, "Ninth", "u");
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(ninth->own_slot, -1);
    EXPECT_EQ(read_users(folder).users, 8u);
    ms_close_directory(ninth);
    EXPECT_EQ(read_users(folder).users, 8u);

    ms_close_directory(colon);
    UserFile u = read_users(folder);
    EXPECT_EQ(u.users, 7u);
    EXPECT_EQ(u.names[0], "");
    for (MSDirectory* d : others) ms_close_directory(d);
    EXPECT_FALSE(any_lock_file());

    // A stamp whose low 16 bits are 0 still gives a taken slot a non-zero stamp, so its
    // locks are not dropped as stale.
    MSDirectory* dir = ms_open_directory(folder.text(), 800, "Dorv", "alice");
    ASSERT_NE(dir, nullptr);
    ms_leave_users(dir);
    dir->stamp = 0x12340000;
    ASSERT_EQ(ms_join_users(dir), 1);
    EXPECT_NE(dir->slots[dir->own_slot].slot_stamp, 0);
    dir->securities[0].lock_kinds = MS_LOCK_WRITE;
    dir->securities[0].lock_users = 0x80 >> dir->own_slot;
    ms_clean_locks(dir);
    EXPECT_EQ(dir->securities[0].lock_kinds, MS_LOCK_WRITE);
    ms_close_directory(dir);
}

TEST_F(MsLocks, StaleLocksAndCountByteModulo256) {
    create(1);
    MSDirectory* dir = ms_open_directory(folder.text(), 800, "Dorv", "alice");
    ASSERT_NE(dir, nullptr);
    struct Case {
        int kinds, users;  // slot 0 is ours (stamp set); slot 3 is free (stamp 0)
        int kinds_after, users_after;
    };
    const Case cases[] = {
        {MS_LOCK_WRITE, 0x80, MS_LOCK_WRITE, 0x80},
        {MS_LOCK_WRITE, 0x10, 0, 0},                   // a free slot's lock
        {MS_LOCK_WRITE | MS_LOCK_READ, 0x90, 0, 0},    // one left, two kinds: both cleared
        {MS_LOCK_WRITE | MS_LOCK_READ, 0x80 | 0x40, 0, 0},
    };
    for (const Case& c : cases) {
        dir->securities[0].lock_kinds = c.kinds;
        dir->securities[0].lock_users = c.users;
        ms_write_lock_file(dir);
        EXPECT_EQ(ms_security_locked(dir, &dir->securities[0]), c.kinds_after) << c.users;
        EXPECT_EQ(dir->securities[0].lock_users, c.users_after) << c.users;
    }
    ms_close_directory(dir);

    // 300 securities: the count byte holds 44, and only 44 lock records are read back.
    MSDirectory big;
    big.path = folder.text();
    big.version = 800;
    for (int i = 0; i < 300; ++i) {
        MSSecurity s = mstest::security("B" + std::to_string(i), false);
        s.position = i + 1;
        s.in_use = 1;
        s.lock_kinds = MS_LOCK_READ;
        big.securities.push_back(s);
    }
    ASSERT_TRUE(ms_open_lock_file(&big, MS_CREATE_ALWAYS));
    ASSERT_TRUE(ms_write_lock_file(&big));
    ASSERT_TRUE(ms_open_index_file(&big, MS_CREATE_ALWAYS));
    ASSERT_TRUE(ms_write_index_file(&big));
    EXPECT_EQ(msref::read_file(folder / "~MSFL.LCK")[10], 44);
    EXPECT_EQ(msref::read_file(folder / "~MSFL.INX")[10], 44);
    for (MSSecurity& s : big.securities) s.lock_kinds = 0;
    ms_close_lock_files(&big);
    ASSERT_TRUE(ms_read_lock_file(&big));
    EXPECT_EQ(big.securities[43].lock_kinds, MS_LOCK_READ);
    EXPECT_EQ(big.securities[44].lock_kinds, 0);
    ms_close_lock_files(&big);
}

}  // namespace
