#include "base/path_text.h"

#include <gtest/gtest.h>

namespace borvant {
namespace {

struct CleanCase {
    const char* in;
    PathStyle style;
    const char* out;
};

TEST(PathText, CleanTable) {
    const CleanCase cases[] = {
        {"", PathStyle::Posix, "."},
        {"a//b/./c/..", PathStyle::Posix, "a/b"},
        {"/../x", PathStyle::Posix, "/x"},
        {"../../a", PathStyle::Posix, "../../a"},
        {"a/b/", PathStyle::Posix, "a/b"},
        {"C:/Tdx/T0002", PathStyle::Windows, "C:\\Tdx\\T0002"},
        {"C:\\Tdx\\..\\..\\x", PathStyle::Windows, "C:\\x"},
        {"C:\\", PathStyle::Windows, "C:\\"},
        {"c:", PathStyle::Windows, "c:."},
        {"..\\T0002\\pad\\", PathStyle::Windows, "..\\T0002\\pad"},
        {"\\\\host\\share\\a\\..\\b", PathStyle::Windows, "\\\\host\\share\\b"},
        {"a\\b", PathStyle::Posix, "a\\b"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in, c.style), c.out) << c.in;
}

TEST(PathText, JoinParentBase) {
    EXPECT_EQ(joinPath({"D:\\Tdx", "", "T0002"}, PathStyle::Windows), "D:\\Tdx\\T0002");
    EXPECT_EQ(joinPath({"/opt/tdx", "../x"}, PathStyle::Posix), "/opt/x");
    EXPECT_EQ(parentPath("D:\\Tdx\\Borvant工具\\Borvant.exe", PathStyle::Windows), "D:\\Tdx\\Borvant工具");
    EXPECT_EQ(parentPath("D:\\Borvant.exe", PathStyle::Windows), "D:\\");
    EXPECT_EQ(parentPath("Borvant.exe", PathStyle::Windows), ".");
    EXPECT_EQ(parentPath("/a/b/", PathStyle::Posix), "/a/b");
    EXPECT_EQ(baseName("D:\\Tdx\\", PathStyle::Windows), "Tdx");
    EXPECT_EQ(baseName("/", PathStyle::Posix), "/");
    EXPECT_TRUE(isAbsolutePath("C:\\x", PathStyle::Windows));
    EXPECT_FALSE(isAbsolutePath("C:x", PathStyle::Windows));
    EXPECT_TRUE(isAbsolutePath("\\\\h\\s\\x", PathStyle::Windows));
    EXPECT_FALSE(isAbsolutePath("x/y", PathStyle::Posix));
}

}  // namespace
}  // namespace borvant
