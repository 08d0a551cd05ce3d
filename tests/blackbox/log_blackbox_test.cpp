// The log on Linux through the real binary, with the engine's flock replaced by the stand-in
// of tests/blackbox/shim: one that fails as on a file system without locks or with a lock
// refused (for every file, or for folders only), and one that holds an engine just before its first lock until the test lets it
// go, so that a second engine starts in that gap. What an engine has open is read from
// /proc. A vesk.log that is a link leading nowhere needs no stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "blackbox_helpers.h"

namespace {

EngineProcess::Options in_folder(const WorkDir& dir, std::vector<std::string> environment = {}) {
    EngineProcess::Options options{{"-hash", "1"}, 0, dir.path};
    options.environment = std::move(environment);
    return options;
}

// The names of the files the process has open under path, each with " (deleted)" after it
// once no name reaches the file.
std::vector<std::string> open_files_under(pid_t pid, const std::string& path) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (!unreadable && target.rfind(path, 0) == 0) found.push_back(target);
    }
    return found;
}

// What an engine logs of a session of "tag" and "quit" after its start.
constexpr const char* TAG_SESSION_LOG = "CMD: isready\nreadyok\nCMD: tag\nCMD: isready\nreadyok\nCMD: quit\n";

// Sends "tag" (answered up to "readyok") and "quit"; the engine's exit status.
int tag_and_quit(EngineProcess& engine) {
    engine.send("tag");
    lines_until_ready(engine);
    engine.send("quit");
    return engine.wait_exit(LONG_WAIT);
}

// True when the engine said "log file in use" before answering "isready".
bool says_in_use(EngineProcess& engine) {
    return has_line(lines_until_ready(engine), "log file in use");
}

// A GUI's self-play starts two engines in one folder at once. A gap between finding or
// making the log and locking it let the second engine delete the log the first one went on
// to lock, so that both logged without a word, one into a deleted file. Here the first
// engine waits at its first lock until the second has started: with the log (an old one,
// or the one it made) open, or, where vesk.log is a link that leads nowhere, with the
// folder open to remove the link, which the second removes meanwhile to make its own log.
// Exactly one of the two holds the file named vesk.log, and its lines alone reach it; the
// other says "log file in use" and holds no log.
TEST(BlackboxLog, SecondEngineInTheGapBeforeTheLockLeavesOneHolder) {
    if (engine_is_emulated()) GTEST_SKIP() << "the stand-in and /proc work on this system's own programs";
    for (const char* found : {"no log", "an old log", "a dead link"}) {
        const std::string setup = found;
        WorkDir dir, gate_dir;
        if (setup == "an old log") dir.write("vesk.log", "an old session\n");
        if (setup == "a dead link") std::filesystem::create_symlink("/nonexistent/vesk.log", dir.file("vesk.log"));
        const std::string folder = std::filesystem::canonical(dir.path).string();
        const std::string log_name = folder + "/vesk.log";
        const std::string gate = gate_dir.file("go");
        EngineProcess first(in_folder(dir, flock_shim("wait:" + gate)));
        for (double end = now_seconds() + LONG_WAIT; open_files_under(first.pid(), folder).empty();) {
            ASSERT_LT(now_seconds(), end) << "the first engine never opened the log or its folder";
            usleep(1000);
        }
        EngineProcess second(in_folder(dir));
        const bool second_in_use = says_in_use(second);
        gate_dir.write("go", "");
        const bool first_in_use = says_in_use(first);

        EngineProcess* engines[2] = {&first, &second};
        const bool in_use[2] = {first_in_use, second_in_use};
        EXPECT_EQ(int(!first_in_use) + int(!second_in_use), 1) << setup;
        for (int i = 0; i < 2; i++) {
            engines[i]->send("tag-" + std::to_string(i));
            lines_until_ready(*engines[i]);
        }
        const std::string log = dir.read("vesk.log");
        for (int i = 0; i < 2; i++) {
            const std::vector<std::string> held = open_files_under(engines[i]->pid(), log_name);
            EXPECT_EQ(held, in_use[i] ? std::vector<std::string>{} : std::vector<std::string>{log_name})
                << setup << ", engine " << i;
            EXPECT_EQ(count_of(log, "CMD: tag-" + std::to_string(i) + "\n"), in_use[i] ? 0 : 1)
                << setup << ", engine " << i << "\n" << log;
        }
        EXPECT_EQ(count_of(log, "an old session"), 0) << log;
        EXPECT_FALSE(std::filesystem::is_symlink(dir.file("vesk.log"))) << setup;
        for (EngineProcess* engine : engines) {
            engine->send("quit");
            EXPECT_EQ(engine->wait_exit(LONG_WAIT), 0);
        }
    }
}

// On a file system without locks flock fails with ENOLCK, EINVAL or EOPNOTSUPP: a lone
// engine there makes its log anew and logs. Every other failure (the lock held elsewhere;
// EBADF, as NFS gives for a lock asked for on a read-only descriptor; an I/O error) means
// "in use", and then an old log is left as it was.
TEST(BlackboxLog, OnlyAFileSystemWithoutLocksLogsUnlocked) {
    if (engine_is_emulated()) GTEST_SKIP() << "the stand-in works on this system's own programs";
    const struct {
        const char* error;
        bool in_use;
    } cases[] = {
        {"ENOLCK", false},     {"EINVAL", false}, {"EOPNOTSUPP", false},
        {"EWOULDBLOCK", true}, {"EBADF", true},   {"EIO", true},
    };
    for (const auto& c : cases) {
        for (bool old_log : {false, true}) {
            const std::string label = std::string(c.error) + (old_log ? ", old log" : ", no log");
            WorkDir dir;
            if (old_log) dir.write("vesk.log", "an old session\n");
            EngineProcess engine(in_folder(dir, flock_shim(c.error)));
            EXPECT_EQ(says_in_use(engine), c.in_use) << label;
            EXPECT_EQ(tag_and_quit(engine), 0) << label;
            const std::string log = dir.read("vesk.log");
            if (c.in_use) {
                EXPECT_EQ(log, old_log ? "an old session\n" : "") << label;
            } else {
                EXPECT_EQ(log, TAG_SESSION_LOG) << label;
            }
        }
    }
}

// No engine can be writing through a vesk.log that is a link leading nowhere: to a missing
// file (in a missing folder, in the engine's own folder, at the end of a chain of links) or
// round a loop of links. The engine removes the link and logs as in a folder without a log,
// into a file of its own: what the link named is not made.
TEST(BlackboxLog, LinkLeadingNowhereIsReplacedByTheLog) {
    if (engine_is_emulated()) GTEST_SKIP() << "links as Linux makes them; wine's Windows build sees none";
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links;  // name, target
    } cases[] = {
        {"into a missing folder", {{"vesk.log", "/nonexistent/vesk.log"}}},
        {"to a missing file", {{"vesk.log", "gone.log"}}},
        {"through a chain", {{"vesk.log", "middle"}, {"middle", "gone.log"}}},
        {"to itself", {{"vesk.log", "vesk.log"}}},
        {"round a loop of two", {{"vesk.log", "other"}, {"other", "vesk.log"}}},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        for (const auto& [name, target] : c.links) std::filesystem::create_symlink(target, dir.file(name));
        EngineProcess engine(in_folder(dir));
        EXPECT_FALSE(says_in_use(engine)) << c.what;
        EXPECT_EQ(tag_and_quit(engine), 0) << c.what;
        EXPECT_FALSE(std::filesystem::is_symlink(dir.file("vesk.log"))) << c.what;
        EXPECT_EQ(dir.read("vesk.log"), TAG_SESSION_LOG) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("gone.log"))) << c.what;
    }
}

// The engine removes a vesk.log that leads nowhere under a lock of its folder, and that
// lock follows the log's rule: on a file system without locks (ENOLCK, EINVAL, EOPNOTSUPP)
// the link is removed unlocked and the engine logs; a lock held by another (EWOULDBLOCK)
// or failing otherwise (EBADF, EIO) leaves the folder not known to be free, and the link is
// left as it is, with "log file in use". Only the folder's lock fails here.
TEST(BlackboxLog, DeadLinkIsRemovedOnlyUnderTheFolderLockRule) {
    if (engine_is_emulated()) GTEST_SKIP() << "the stand-in works on this system's own programs";
    const struct {
        const char* error;
        bool removed;
    } cases[] = {
        {"ENOLCK", true},       {"EINVAL", true}, {"EOPNOTSUPP", true},
        {"EWOULDBLOCK", false}, {"EBADF", false}, {"EIO", false},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        std::filesystem::create_symlink("gone.log", dir.file("vesk.log"));
        EngineProcess engine(in_folder(dir, flock_shim(std::string("folders:") + c.error)));
        EXPECT_EQ(says_in_use(engine), !c.removed) << c.error;
        EXPECT_EQ(tag_and_quit(engine), 0) << c.error;
        EXPECT_EQ(std::filesystem::is_symlink(dir.file("vesk.log")), !c.removed) << c.error;
        if (c.removed) {
            EXPECT_EQ(dir.read("vesk.log"), TAG_SESSION_LOG) << c.error;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("gone.log"))) << c.error;
    }
}

}  // namespace
