// Test fixture: a fresh board root in a temporary folder, fresh shared state
// and a manual clock, for tests that touch board files or time.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "core/global.h"
#include "vboard/shell.h"

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wsboard-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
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
