#include "fonts/safety_copies.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace borvant::fonts {
namespace {

using testing_support::TempFolder;

std::tm at(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

TEST(SafetyCopies, Names) {
    EXPECT_EQ(safetyCopyStamp(at(2026, 12, 14, 9, 5)), "20261214_0905");
    EXPECT_EQ(safetyCopyStamp(at(2027, 1, 2, 23, 59)), "20270102_2359");
    const struct {
        const char* name;
        const char* copy;
    } cases[] = {
        {"user.ini", "user.20261214_0905.ini"},
        {"diycol.dat", "diycol.20261214_0905.dat"},
        {"abc", "abc.20261214_0905"},
        {"archive.tar.gz", "archive.tar.20261214_0905.gz"},
        {".hidden", ".20261214_0905.hidden"},
        {"pad.d\\notes", "pad.d\\notes.20261214_0905"},
        {"pad.d/notes", "pad.d/notes.20261214_0905"},
    };
    for (auto c : cases) EXPECT_EQ(safetyCopyName(c.name, "20261214_0905"), c.copy) << c.name;
    EXPECT_EQ(safetyCopyName("user.ini", "20261216_0730", 2), "user.20261216_0730-2.ini");
    EXPECT_EQ(safetyCopyName("abc", "20261216_0730", 12), "abc.20261216_0730-12");
}

SafetyCopyServices filesAt(std::tm time) {
    SafetyCopyServices files = systemSafetyCopyServices();
    files.localTime = [time] { return time; };
    return files;
}

TEST(SafetyCopies, CopiesWhatExistsAndNeverReplacesAnEarlierCopy) {
    TempFolder t0002;
    t0002.write("user.ini", "first");
    t0002.write("col_width.dat", "widths");
    auto files = filesAt(at(2026, 12, 14, 9, 5));

    ASSERT_TRUE(backupFiles(t0002.text(), {"user.ini", "diycol.dat", "col_width.dat"}, files).ok());
    EXPECT_EQ(t0002.read("_备份/user.20261214_0905.ini"), "first");
    EXPECT_EQ(t0002.read("_备份/col_width.20261214_0905.dat"), "widths");
    EXPECT_FALSE(t0002.exists("_备份/diycol.20261214_0905.dat"));  // missing: skipped

    // Later calls in the same minute take the next free numbers; the first copy stays.
    t0002.write("user.ini", "second, longer than the first");
    ASSERT_TRUE(backupFiles(t0002.text(), {"user.ini"}, files).ok());
    t0002.write("user.ini", "third");
    ASSERT_TRUE(backupFiles(t0002.text(), {"user.ini"}, files).ok());
    EXPECT_EQ(t0002.read("_备份/user.20261214_0905.ini"), "first");
    EXPECT_EQ(t0002.read("_备份/user.20261214_0905-2.ini"), "second, longer than the first");
    EXPECT_EQ(t0002.read("_备份/user.20261214_0905-3.ini"), "third");

    ASSERT_TRUE(backupFiles(t0002.text(), {"user.ini"}, filesAt(at(2026, 12, 14, 9, 6))).ok());
    EXPECT_EQ(t0002.read("_备份/user.20261214_0906.ini"), "third");
}

TEST(SafetyCopies, AFolderThatCannotBeMadeOrAFileThatCannotBeCopiedIsAnError) {
    TempFolder t0002;
    t0002.write("user.ini", "kept");
    t0002.write("_备份", "a file where the folder belongs");
    auto result = backupFiles(t0002.text(), {"user.ini"}, filesAt(at(2026, 12, 14, 9, 5)));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("_备份"), std::string::npos) << result.error();

    // A file that is there but cannot be copied is an error too: its original would be
    // kept nowhere once the preset changes it.
    TempFolder other;
    other.write("diycol.dat/inside", "a folder where the file belongs");
    auto unreadable = backupFiles(other.text(), {"diycol.dat"}, filesAt(at(2026, 12, 14, 9, 5)));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_NE(unreadable.error().find("diycol.dat"), std::string::npos) << unreadable.error();
}

}  // namespace
}  // namespace borvant::fonts
