/*
 * Runs two tests of the record store. In the first, eight threads share one process: even threads
 * save numbered users and paired settings, and odd threads load them and count any record whose
 * fields do not all come from one write. In the second, a separate writer process is started again
 * and again and killed with SIGKILL at a random moment. After each kill, opening a store must
 * remove any temporary file the kill left, keep similarly named files, and still decode a whole
 * user record.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "model/RecordStore.h"
#include "model/Setting.h"
#include "model/UserInfo.h"
#include "platform/KeyValueStore.h"
#include "support/TempDir.h"

using intercom::KeyValueStore;
using intercom::Setting;
using intercom::UserInfo;

namespace {

// Every field is derived from n, so a reader can rebuild the expected record from the id alone.
// The remark length is (n % 13) * 50, so records differ in size: n = 12 gives 600 characters and n
// = 14 gives 50.
UserInfo userNumbered(std::int64_t n) {
    UserInfo user;
    user.id = n;
    user.sceneId = n;
    user.level = n;
    user.name = "用户" + std::to_string(n);
    user.remark = std::string(static_cast<std::size_t>(n % 13) * 50, 'x');
    return user;
}

// Is true only if every field equals what userNumbered builds for this id, so a record mixing
// fields of two saves fails.
bool isWhole(const UserInfo& user) {
    return user.sceneId == user.id && user.level == user.id &&
           user.name == userNumbered(user.id).name && user.remark == userNumbered(user.id).remark;
}

}  // namespace

TEST(StoreConcurrency, EightThreadsSeeWholeRecords) {
    // Saving a user before any thread starts means a reader that gets id 0 (counted in defaults)
    // saw a failed load rather than an empty store.
    ASSERT_TRUE(userNumbered(1).save());
    std::atomic<int> torn{0};
    std::atomic<int> defaults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &torn, &defaults] {
            for (int i = 0; i < 150; ++i) {
                // Even threads write user ids 1 to 97: t = 2 and i = 5 give 2005 % 97 = 65, so id
                // 66.
                if (t % 2 == 0) {
                    userNumbered(1 + (t * 1000 + i) % 97).save();
                    auto setting = Setting::load();
                    // Writing t and -t together lets readers check that the two fields came from
                    // the same save.
                    setting.audioEnhance = t;
                    setting.channelDodge = -t;
                    setting.save();
                } else {
                    const auto user = UserInfo::current();
                    if (user.id == 0) {
                        ++defaults;
                    } else if (!isWhole(user)) {
                        ++torn;
                    }
                    const auto setting = Setting::load();
                    if (setting.channelDodge != -setting.audioEnhance &&
                        setting.channelDodge != -10) {
                        ++torn;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(defaults, 0);
    EXPECT_TRUE(isWhole(UserInfo::current()));
    // What is on disk is one of the records written, readable by a fresh store.
    const auto bytes = KeyValueStore(KeyValueStore::standard().file()).get("UserInfo");
    ASSERT_TRUE(bytes.has_value());
    const auto object = intercom::recordstore::decode(std::string(bytes->begin(), bytes->end()));
    ASSERT_TRUE(object.has_value());
    const auto onDisk = UserInfo::fromStoredJSON(*object);
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_TRUE(isWhole(*onDisk));
}

TEST(StoreDurability, KilledWriterLeavesAWholeRecordAndTheNextOpenClearsItsTemporaryFile) {
    intercom::test::TempDir config;
    const auto folder = config.path() / "intercom";
    const auto file = folder / "defaults.cbor";
    // Other files of the folder, some of them named much like a flush's temporary file.
    const std::vector<std::string> others{"defaults.cbor.unreadable-1765500000",
                                          "defaults.cbor.unreadable-1765500000-1",
                                          "defaults.cbor.Ab12C",
                                          "defaults.cbor.Ab12Cd3",
                                          "defaults.cbor.Ab1-Cd",
                                          "settings.cbor.Ab12Cd"};
    // Planted before any store is opened, so every later open has the chance to remove them.
    std::filesystem::create_directories(folder);
    for (const auto& name : others) {
        std::ofstream(folder / name) << name;
    }
    // Matches names exactly 7 characters longer than "defaults.cbor" (13 + 7 = 20), start with its
    // name and a dot, and are not planted files. Only these count as flush temporaries.
    const auto temporaryFiles = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const auto name = entry.path().filename().string();
            if (name.size() == file.filename().string().size() + 7 &&
                name.starts_with("defaults.cbor.") &&
                std::find(others.begin(), others.end(), name) == others.end()) {
                found.push_back(name);
            }
        }
        return found;
    };

    // A fixed seed makes the kill delays, drawn between 200 and 15000 microseconds, the same on
    // every run.
    std::mt19937 random(20261208);
    std::uniform_int_distribution<int> delayMicros(200, 15000);
    // Built before fork: between fork and exec the child may only make async-signal-safe calls.
    const std::string configVariable = "XDG_CONFIG_HOME=" + config.path().string();
    // The child gets an environment that holds only this variable.
    char* const environment[] = {const_cast<char*>(configVariable.c_str()), nullptr};
    std::size_t leftBehind = 0;
    for (int round = 0; round < 60; ++round) {
        int ready[2];
        // The child's stdout becomes the pipe's write end. The parent blocks on one byte from it
        // before timing the kill, so the delay is measured from the writer's start.
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(ready[1], STDOUT_FILENO);
            ::execle(RECORD_WRITER_PATH, RECORD_WRITER_PATH, static_cast<char*>(nullptr),
                     environment);
            ::_exit(127);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer failed to start";
        ::close(ready[0]);
        // Stores opened on the folder while the writer saves must not take its temporary
        // files away: a save that failed would end the writer before the kill.
        const auto killAt =
            std::chrono::steady_clock::now() + std::chrono::microseconds(delayMicros(random));
        // Do-while opens the store at least once, even when the drawn delay has already passed.
        do {
            KeyValueStore opened(file);
        } while (std::chrono::steady_clock::now() < killAt);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A writer that ended on its own would leave the round testing no kill, so a signal is
        // required.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own in round " << round;

        // The count is taken before opening the store, because opening it is what must clear these
        // files.
        leftBehind += temporaryFiles().size();
        KeyValueStore store(file);
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{}) << "round " << round;
        ASSERT_TRUE(std::filesystem::exists(file)) << "the file was unreadable in round " << round;
        const auto bytes = store.get("UserInfo");
        ASSERT_TRUE(bytes.has_value()) << "round " << round;
        const auto object =
            intercom::recordstore::decode(std::string(bytes->begin(), bytes->end()));
        ASSERT_TRUE(object.has_value()) << "round " << round;
        const auto user = UserInfo::fromStoredJSON(*object);
        ASSERT_TRUE(user.has_value()) << "round " << round;
        // Only whole records from the writer are accepted: id 1 or 2, with the same name.
        EXPECT_TRUE(user->id == 1 || user->id == 2);
        EXPECT_EQ(user->name, "张伟");
    }
    // Across 60 rounds, at least one kill must have left a temporary file, or cleanup was never
    // exercised.
    EXPECT_GT(leftBehind, 0U) << "no kill landed while a temporary file was on disk";
    // Files that only look like temporaries must survive every open.
    for (const auto& name : others) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
}
