// The display-scaling entry in the real registry of the Wine prefix, and the DPI a freshly
// started process reads from it.
#include "tdx/display_scaling.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "base/utf16_win.h"
#include "probe.h"

namespace borvant::fonts {
namespace {

using tdx::setDPIAwareRegistry;
using tdx::systemDisplayScalingServices;
using tdx::updateRegistry;

const wchar_t* const layersKey =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

struct StoredValue {
    DWORD type = 0;
    std::wstring data;  // as stored, terminating zero included
};

std::optional<StoredValue> storedValue(const std::string& exePath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, layersKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring name = widen(exePath);
    DWORD type = 0, size = 0;
    std::optional<StoredValue> value;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        StoredValue v;
        v.type = type;
        v.data.resize(size / sizeof(wchar_t));
        RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(v.data.data()),
                         &size);
        value = v;
    }
    RegCloseKey(key);
    return value;
}

void storeValue(const std::string& exePath, const std::wstring& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, layersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    std::wstring name = widen(exePath);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   DWORD((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Data as stored: the text and its terminating zero.
std::wstring withZero(const std::wstring& text) { return text + L'\0'; }

const std::wstring expectedData = withZero(L"~ GDIDPISCALING DPIUNAWARE");

TEST(DisplayScalingRegistry, MergesIntoTheUsersValueAndDeletesOnlyAnEmptyOne) {
    const std::string exe = "C:\\Borvant测试\\TdxW.exe";
    storeValue(exe, L"~ RUNASADMIN WIN7RTM");

    ASSERT_TRUE(setDPIAwareRegistry(exe, false, systemDisplayScalingServices()).ok());
    auto value = storedValue(exe);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, DWORD(REG_SZ));
    EXPECT_EQ(value->data, withZero(L"~ RUNASADMIN WIN7RTM GDIDPISCALING DPIUNAWARE"));

    ASSERT_TRUE(setDPIAwareRegistry(exe, true, systemDisplayScalingServices()).ok());
    value = storedValue(exe);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->data, withZero(L"~ RUNASADMIN WIN7RTM"));

    storeValue(exe, L"~ DPIUNAWARE gdidpiscaling");
    ASSERT_TRUE(setDPIAwareRegistry(exe, true, systemDisplayScalingServices()).ok());
    EXPECT_FALSE(storedValue(exe));
    ASSERT_TRUE(setDPIAwareRegistry(exe, true, systemDisplayScalingServices()).ok());  // nothing left to delete: still success
    EXPECT_FALSE(storedValue(exe));

    ASSERT_TRUE(setDPIAwareRegistry(exe, false, systemDisplayScalingServices()).ok());
    value = storedValue(exe);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->data, expectedData);
    ASSERT_TRUE(setDPIAwareRegistry(exe, true, systemDisplayScalingServices()).ok());
}

TEST(DisplayScalingRegistry, UpdateRegistryNamesTheTdxInTheParentFolder) {
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::string here = narrow(cwd);
    if (here.back() == '\\') here.pop_back();
    const struct {
        std::string toolDir;
        std::string valueName;
    } cases[] = {
        {"D:\\tdx\\Tools", "D:\\tdx\\TdxW.exe"},
        {"D:\\tdx\\Borvant工具\\", "D:\\tdx\\TdxW.exe"},
        {"D:/tdx/./Tools", "D:\\tdx\\TdxW.exe"},
        {"D:\\", "D:\\TdxW.exe"},
        {"Tools", here + "\\TdxW.exe"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(updateRegistry(c.toolDir, false, systemDisplayScalingServices()).ok()) << c.toolDir;
        auto value = storedValue(c.valueName);
        ASSERT_TRUE(value) << c.toolDir << " -> " << c.valueName;
        EXPECT_EQ(value->data, expectedData);
        ASSERT_TRUE(updateRegistry(c.toolDir, true, systemDisplayScalingServices()).ok());
        EXPECT_FALSE(storedValue(c.valueName)) << c.toolDir;
    }
}

// The DPI follows the prefix's LogPixels, which a process reads when it starts.
class LogPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        DWORD size = sizeof saved_;
        hadValue_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(&saved_), &size) == ERROR_SUCCESS;
    }
    void TearDown() override {
        if (hadValue_) set(saved_);
        else RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    void set(DWORD dpi) {
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                       sizeof dpi);
    }
    HKEY key_ = nullptr;
    DWORD saved_ = 0;
    bool hadValue_ = false;
};

TEST_F(LogPixels, SystemDPIReadsWhatTheScreenReports) {
    for (DWORD dpi : {96u, 192u, 144u}) {
        set(dpi);
        EXPECT_EQ(runProbe(L"dpi"), dpi);
    }
}

}  // namespace
}  // namespace borvant::fonts
