#include "vantor/command_line.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

// A folder as the command line leaves it: the separator appended.
std::string folder(const char* text) { return std::string(text) + kPathSeparator; }

struct Parsed {
    VantorControls controls;
    VantorFlags flags;
    int output_changes = 0;
};

// The callbacks capture p by reference, which holds because they are called during
// ParseCommandLine, before p is returned.
Parsed parse(const std::vector<std::string>& args, VantorControls start = {}) {
    Parsed p;
    p.controls = start;
    CommandLineContext context;
    context.ms_path = [] { return std::string("C:\\Metastock"); };
    context.output_changed = [&p](VantorControls& c) {
        ++p.output_changes;
        // A fixed date that no test passes as an argument, so finding it in from proves that the
        // callback ran last.
        c.from = fw::EncodeDate(2001, 3, 1);  // what the window's resume search found
    };
    ParseCommandLine(args, p.controls, p.flags, context);
    return p;
}

TEST(VantorCommandLine, CheckBoxSwitchesAndValueWords) {
    VantorControls off;
    // Everything starts switched off, so a true result can only come from the argument.
    off.create = off.delete_data = off.import = off.selected = false;
    struct Case {
        std::vector<std::string> args;
        bool create, selected;
    } cases[] = {
        {{"/a:Y"}, true, false},  {{"-A:+"}, true, false}, {{"/a"}, true, false},
        {{"/a:yes"}, false, false}, {{"/ax"}, false, false}, {{"a"}, false, false},
        {{"/s:t"}, false, true},  {{"/s", "/s:n"}, false, false}, {{"/a:+", "/a:-"}, false, false},
    };
    // The rows show that slash and minus both work, that case is ignored, that a bare switch means
    // on, that longer words are ignored and that the last of two switches wins.
    for (const Case& c : cases) {
        Parsed p = parse(c.args, off);
        EXPECT_EQ(p.controls.create, c.create) << c.args[0];
        EXPECT_EQ(p.controls.selected, c.selected) << c.args[0];
    }
}

TEST(VantorCommandLine, StartAndCloseWords) {
    // The first letter decides here; the letters after it are ignored.
    Parsed p = parse({"/xyz"});
    EXPECT_TRUE(p.flags.close_when_done);
    EXPECT_FALSE(p.flags.start_at_once);
    p = parse({"-Go"});
    EXPECT_TRUE(p.flags.start_at_once);
    EXPECT_FALSE(p.flags.close_when_done);
}

TEST(VantorCommandLine, Dates) {
    VantorControls start;
    start.from = fw::EncodeDate(1999, 1, 1);
    struct Case {
        const char* arg;
        fw::DateTime from;
    } cases[] = {
        {"/f:20010415", fw::EncodeDate(2001, 4, 15)},
        {"/f:2001041599", fw::EncodeDate(2001, 4, 15)},
        {"/f:010415", fw::EncodeDate(2001, 4, 15)},
        {"/f:2001", start.from},       // four digits: ignored
        {"/f:20011315", start.from},   // month 13
        {"/f:2001x415", start.from},
        {"/f", start.from},
    };
    // Eight digits are read as year, month, day and further ones are dropped; six digits take a
    // two-digit year, so 010415 is 15 April 2001. Anything unreadable leaves the starting date
    // alone.
    for (const Case& c : cases) EXPECT_EQ(parse({c.arg}, start).controls.from, c.from) << c.arg;
    EXPECT_EQ(parse({"/t:20010412"}, start).controls.to, fw::EncodeDate(2001, 4, 12));
}

TEST(VantorCommandLine, FoldersKeepTheirCaseAndLoseTheirQuotes) {
    // Doubled and unbalanced quotes are stripped as well, and setting the output folder calls the
    // callback once.
    Parsed p = parse({"/M:\"C:\\Data\\MetaStock\"", "/O:\"\"D:\\Omz Out\""});
    EXPECT_EQ(p.controls.ms_dir, folder("C:\\Data\\MetaStock"));
    EXPECT_EQ(p.controls.output_dir, folder("D:\\Omz Out"));
    EXPECT_EQ(p.output_changes, 1);

    // Without a colon the folder comes from ms_path, and no separator is appended to it.
    p = parse({"/mxyz"});
    EXPECT_EQ(p.controls.ms_dir, "C:\\Metastock");
    p = parse({"/o"});  // no colon: ignored
    EXPECT_EQ(p.output_changes, 0);
}

TEST(VantorCommandLine, OutputAfterStartDateTakesTheStartDateAgain) {
    // Arguments act from left to right: the folder change replaces the date given before it, while
    // a date given after it stands.
    Parsed p = parse({"/f:20010415", "/o:c:\\omz"});
    EXPECT_EQ(p.controls.from, fw::EncodeDate(2001, 3, 1));
    p = parse({"/o:c:\\omz", "/f:20010415"});
    EXPECT_EQ(p.controls.from, fw::EncodeDate(2001, 4, 15));
    // The same folder again is no change of the box's text.
    VantorControls start;
    // The stored folder ends in a separator and the argument does not, so the comparison must come
    // after one is appended.
    start.output_dir = folder("c:\\omz");
    EXPECT_EQ(parse({"/o:c:\\omz"}, start).output_changes, 0);
}

TEST(VantorCommandLine, ImportSwitches) {
    Parsed p = parse({"/i:-"});
    EXPECT_FALSE(p.controls.import);
    // Switching the import off also disables the delete box.
    EXPECT_FALSE(p.controls.delete_enabled);

    p = parse({"/i:d"});
    EXPECT_TRUE(p.controls.import);
    EXPECT_TRUE(p.flags.import_daily);
    EXPECT_FALSE(p.flags.import_intraday);

    p = parse({"/i:i"});
    EXPECT_TRUE(p.flags.import_intraday);
    EXPECT_FALSE(p.flags.import_daily);

    VantorControls off;
    off.import = false;
    off.delete_enabled = false;
    p = parse({"/ixx"}, off);  // not a switch of its own, but the delete box follows
    EXPECT_FALSE(p.controls.import);
    EXPECT_FALSE(p.controls.delete_enabled);
}

TEST(VantorCommandLine, TheMainProgramsLine) {
    VantorControls start;
    start.create = start.selected = start.import = start.delete_data = false;
    // Folder, start, close and all four check boxes on one line must not disturb each other.
    Parsed p = parse({"/o:C:\\Omz", "/m", "/g", "/x", "/s:+", "/a:+", "/i:+", "/d:+"}, start);
    EXPECT_EQ(p.controls.output_dir, folder("C:\\Omz"));
    EXPECT_EQ(p.controls.ms_dir, "C:\\Metastock");
    EXPECT_TRUE(p.flags.start_at_once && p.flags.close_when_done);
    EXPECT_TRUE(p.controls.selected && p.controls.create && p.controls.import && p.controls.delete_data);
    EXPECT_TRUE(p.controls.delete_enabled);
    EXPECT_EQ(p.output_changes, 1);

    p = parse({"/o:C:\\Omz", "/m", "/x", "/s:+", "/a:+", "/i:-", "/d:-"}, start);
    EXPECT_FALSE(p.flags.start_at_once);
    EXPECT_FALSE(p.controls.import || p.controls.delete_data || p.controls.delete_enabled);
}

}  // namespace
}  // namespace vantor
