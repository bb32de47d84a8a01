// Test fixture: a fresh board root in a temporary folder, fresh shared state
// and a manual clock, for tests that touch board files or time.
#pragma once

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "core/global.h"
#include "vboard/shell.h"

inline constexpr uint64_t kMiB = 1u << 20;

// A new empty folder for a board root: in memory (/dev/shm) when it has room
// for the largest card a test fills, so that the card's syncs wait for no
// disk (a host busy writing makes one take seconds, and a scaled-clock test
// falls behind); in /tmp otherwise.
inline std::string NewBoardRoot() {
    struct statvfs vfs {};
    const bool inMemory =
        statvfs("/dev/shm", &vfs) == 0 && uint64_t(vfs.f_bavail) * vfs.f_frsize >= 4096 * kMiB;
    std::string tmpl = inMemory ? "/dev/shm/wsboard-XXXXXX" : "/tmp/wsboard-XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = NewBoardRoot();
        ASSERT_FALSE(root_.empty());
        board::setRoot(root_);
        for (const char* d : {"home/root/system", "media/mmcblk0p1", "dev", "proc", "tmp",
                              "sys/class/leds/alarmout1", "vboard/card"})
            std::filesystem::create_directories(root_ + "/" + d);
        InitGlobalData();
        board::setClock(&clock_);
        vboard::ClearShellLog();
    }
    void TearDown() override {
        board::setClock(nullptr);
        std::filesystem::remove_all(root_);
    }

    // Path of a board file on the host.
    std::string host(const std::string& boardPath) const { return root_ + boardPath; }
    std::string read(const std::string& boardPath) const {
        std::ifstream in(host(boardPath), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& boardPath, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(host(boardPath)).parent_path());
        std::ofstream(host(boardPath), std::ios::binary | std::ios::trunc) << content;
    }
    bool exists(const std::string& boardPath) const {
        return std::filesystem::exists(host(boardPath));
    }

    std::string root_;
    board::ManualClock clock_{timeval{1367409600, 0}};
};
