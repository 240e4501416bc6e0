// A backup and a restore killed at random moments, each in a process of its own
// (tests/fixtures/backup_runner): afterwards every file under its real name is whole, an
// unfinished backup says so, every restored item is wholly old or wholly new, and the next
// start's clean-up (run here as the program runs it) removes what was left and tells the user.
// Runs natively and under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "backup/backup_record.h"
#include "backup/unfinished_work.h"
#include "platform/files/content_hash.h"
#include "tree_fixture.h"

namespace borvant::backup {
namespace {

using testing::TempFolder;
using testing::treeOf;
using Tree = std::map<std::string, std::string>;

// One run of the runner that can be killed at any moment.
class Runner {
public:
    explicit Runner(const std::vector<std::string>& args) {
#ifdef _WIN32
        std::wstring line = L"\"" + wide(BACKUP_RUNNER) + L"\"";
        for (const auto& a : args) line += L" \"" + wide(a) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &info);
        if (started_) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
#else
        std::vector<std::string> all = {BACKUP_RUNNER};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        started_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
#endif
    }
    bool started() const { return started_; }

    // Ends the process at once (SIGKILL, TerminateProcess) and waits until it is gone.
    void kill() {
#ifdef _WIN32
        TerminateProcess(process_, 9);
#else
        ::kill(pid_, SIGKILL);
#endif
        wait();
    }

    int wait() {
#ifdef _WIN32
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        return int(code);
#else
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return status;
#endif
    }

private:
#ifdef _WIN32
    static std::wstring wide(const std::string& utf8) {
        std::wstring out(utf8.size(), L'\0');
        int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), int(out.size()));
        out.resize(n);
        return out;
    }
    HANDLE process_ = nullptr;
#else
    pid_t pid_ = -1;
#endif
    bool started_ = false;
};

void setNoteVariable(const std::string& path) {
#ifdef _WIN32
    _putenv_s("BORVANT_WORK_NOTE", path.c_str());
#else
    ::setenv("BORVANT_WORK_NOTE", path.c_str(), 1);
#endif
}

bool isTemporary(const std::string& rel) { return rel.find(".borvant-") != std::string::npos; }

// The tree without folders, temporaries and records: what has a real name.
Tree filesOf(const Tree& tree) {
    Tree files;
    for (const auto& [rel, content] : tree) {
        if (rel.ends_with("/") || isTemporary(rel)) continue;
        if (rel == "Borvant备份.txt" || rel.ends_with("Borvant恢复记录.txt")) continue;
        files[rel] = content;
    }
    return files;
}

// Each file's SHA-256 by its path.
std::map<std::string, std::string> hashesOf(const Tree& tree) {
    std::map<std::string, std::string> hashes;
    for (const auto& [rel, content] : tree) {
        platform::ContentHash hash;
        hash.add(content.data(), content.size());
        hashes[rel] = hash.hex();
    }
    return hashes;
}

// The temporaries' names, for a failure to show.
std::vector<std::string> temporariesIn(const Tree& tree) {
    std::vector<std::string> names;
    for (const auto& [rel, content] : tree)
        if (isTemporary(rel)) names.push_back(rel);
    return names;
}

std::string bytes(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    std::mt19937 random(seed);
    for (auto& c : text) c = char(random());
    return text;
}

// Large and small files in the folders and files of the items.
Tree userData(unsigned seed) {
    Tree tree{{"connect.cfg", "cfg " + std::to_string(seed)}};
    for (int i = 0; i < 3; ++i) tree["T0002/big/f" + std::to_string(i) + ".dat"] = bytes(12 << 20, seed + i);
    for (int i = 0; i < 150; ++i) tree["T0002/pad/p" + std::to_string(i) + ".sp"] = bytes(3000 + i, seed * 7 + i);
    tree["T0002/mark.dat"] = bytes(5 << 20, seed + 99);
    return tree;
}

const std::vector<std::string> items = {"../T0002/pad/", "../T0002/big/", "../T0002/mark.dat",
                                        "../connect.cfg"};
const std::vector<std::string> itemPlaces = {"T0002/pad/", "T0002/big/", "T0002/mark.dat", "connect.cfg"};

// What of a tree belongs to one item (a folder's files, or the one file).
Tree itemOf(const Tree& files, const std::string& place) {
    Tree part;
    for (const auto& [rel, content] : files)
        if (place.ends_with("/") ? rel.starts_with(place) : rel == place) part[rel] = content;
    return part;
}

Tree itemsTree(const Tree& files) {
    Tree all;
    for (const auto& place : itemPlaces) all.merge(itemOf(files, place));
    return all;
}

std::chrono::microseconds timeOf(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

class KillTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::makeTree(root / "tdx", userData(1));
        testing::makeTree(root / "tdx", {{"TdxW.exe", "MZ"}, {"Borvant工具/borvant", "tool"}});
        note = root.text("state/unfinished-work.txt");
        setNoteVariable(note);
    }

    std::vector<std::string> backupArgs() {
        std::vector<std::string> args = {"backup", root.text("tdx/Borvant工具"), root.text("bk")};
        args.insert(args.end(), items.begin(), items.end());
        return args;
    }

    // The next start's clean-up, as the program runs it; what it tells the user.
    std::vector<std::string> cleanUp() { return cleanUpUnfinishedWork(note); }

    TempFolder root;
    std::string note;
    std::mt19937 random{20261225};
};

TEST_F(KillTest, AKilledBackupLeavesOnlyWholeFilesAndSaysItIsUnfinished) {
    Tree source = filesOf(treeOf(root / "tdx"));
    auto whole = timeOf([&] {
        Runner runner(backupArgs());
        ASSERT_TRUE(runner.started());
        EXPECT_EQ(runner.wait(), 0);
    });
    std::filesystem::remove_all(root / "bk");
    std::uniform_int_distribution<long long> moment(0, whole.count() * 6 / 5);

    int unfinished = 0;
    for (int round = 0; round < 20; ++round) {
        Runner runner(backupArgs());
        ASSERT_TRUE(runner.started());
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        runner.kill();

        if (!std::filesystem::exists(root / "bk")) {  // killed before the folder was made
            cleanUp();
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(root / "bk")) {
            std::string folder = testing::textOf(entry.path());
            Tree backedUp = filesOf(treeOf(entry.path()));
            for (const auto& [rel, content] : backedUp) {
                ASSERT_TRUE(source.count(rel)) << rel;
                EXPECT_TRUE(content == source[rel]) << "round " << round << ": part of " << rel;
            }
            auto record = readBackupRecord(folder);
            if (!record) {
                // Killed before the mark was in place: nothing copied, and the next start
                // removes the folder.
                EXPECT_EQ(backedUp, Tree{}) << "round " << round;
                cleanUp();
                EXPECT_FALSE(std::filesystem::exists(entry.path())) << "round " << round;
                continue;
            }
            auto told = cleanUp();
            if (record->state == BackupRecord::State::finished) {
                EXPECT_EQ(backedUp, itemsTree(source)) << "round " << round;
                EXPECT_EQ(told, std::vector<std::string>{}) << "round " << round;
            } else {
                ++unfinished;
                ASSERT_EQ(told.size(), 1u) << "round " << round;
                EXPECT_TRUE(told[0].starts_with("上次的备份没有完成（被中断）：" + folder)) << told[0];
            }
            EXPECT_EQ(temporariesIn(treeOf(entry.path())), std::vector<std::string>{}) << "round " << round;
            EXPECT_FALSE(std::filesystem::exists(testing::pathOf(note)));
        }
        std::filesystem::remove_all(root / "bk");
    }
    // Most moments fall inside the backup; each of those left a folder that says unfinished.
    std::printf("backups killed unfinished: %d of 20\n", unfinished);
    EXPECT_GT(unfinished, 0);
}

TEST_F(KillTest, AKilledRestoreLeavesEveryItemWhollyOldOrWhollyNew) {
    {
        Runner runner(backupArgs());
        ASSERT_TRUE(runner.started());
        ASSERT_EQ(runner.wait(), 0);
    }
    std::string backup = testing::textOf(std::filesystem::directory_iterator(root / "bk")->path());
    Tree newFiles = filesOf(treeOf(testing::pathOf(backup)));
    Tree oldFiles = userData(2);
    auto makeTarget = [&] {
        std::filesystem::remove_all(root / "target");
        testing::makeTree(root / "target", oldFiles);
        testing::makeTree(root / "target", {{"TdxW.exe", "MZ"}});
    };
    auto restoreArgs = [&] {
        std::vector<std::string> args = {"restore", backup, root.text("target")};
        args.insert(args.end(), items.begin(), items.end());
        return args;
    };
    makeTarget();
    auto whole = timeOf([&] {
        Runner runner(restoreArgs());
        ASSERT_TRUE(runner.started());
        EXPECT_EQ(runner.wait(), 0);
    });
    std::uniform_int_distribution<long long> moment(0, whole.count() * 6 / 5);

    std::map<std::string, int> outcomes;
    for (int round = 0; round < 20; ++round) {
        makeTarget();
        Runner runner(restoreArgs());
        ASSERT_TRUE(runner.started());
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        runner.kill();
        for (const auto& line : cleanUp())
            EXPECT_TRUE(line.starts_with("上次的恢复没有完成（被中断）：" + root.text("target"))) << line;

        Tree after = treeOf(root / "target");
        EXPECT_EQ(temporariesIn(after), std::vector<std::string>{}) << "round " << round;
        // The target's files, and the archive's (one archive: each round starts afresh).
        Tree files, archived;
        for (const auto& [rel, content] : filesOf(after)) {
            if (!rel.starts_with("_存档.")) files[rel] = content;
            else archived[rel.substr(rel.find('/') + 1)] = content;
        }
        for (const auto& place : itemPlaces) {
            Tree item = itemOf(files, place);
            bool isOld = item == itemOf(oldFiles, place), isNew = item == itemOf(newFiles, place);
            EXPECT_TRUE(isOld || isNew) << "round " << round << ": " << place << " is neither";
            ++outcomes[isNew ? "new" : "old"];
            // Each item is renamed, never copied: a new one has its whole old version in the
            // archive, an old one left none there.
            Tree inArchive = itemOf(archived, place);
            if (isNew)
                EXPECT_EQ(hashesOf(inArchive), hashesOf(itemOf(oldFiles, place)))
                    << "round " << round << ": the archive lacks the old " << place;
            else
                EXPECT_EQ(inArchive.size(), 0u) << "round " << round << ": " << place << " is in the archive too";
        }
        EXPECT_FALSE(std::filesystem::exists(testing::pathOf(note)));
    }
    std::printf("items after the kills: %d wholly old, %d wholly new\n", outcomes["old"], outcomes["new"]);
}

}  // namespace
}  // namespace borvant::backup
