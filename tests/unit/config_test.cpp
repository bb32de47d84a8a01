#include "core/config.h"

#include <gtest/gtest.h>

#include "test_board.h"

namespace {

using ConfigTest = BoardTest;

TEST_F(ConfigTest, FormatCounterReadsAddsAndClears) {
    EXPECT_EQ(GetFormatFlagCount(), 0);  // missing
    AddFormatFlagCount();
    EXPECT_EQ(read("/home/root/do_format"), "1");
    write("/home/root/do_format", "2");
    AddFormatFlagCount();
    EXPECT_EQ(read("/home/root/do_format"), "3");  // no line end
    EXPECT_EQ(GetFormatFlagCount(), 3);
    ClearFormatFlagCount();
    EXPECT_EQ(read("/home/root/do_format"), "0");
    write("/home/root/do_format", "garbage");
    EXPECT_EQ(GetFormatFlagCount(), 0);
    write("/home/root/do_format", "");
    AddFormatFlagCount();
    EXPECT_EQ(GetFormatFlagCount(), 1);
}

TEST_F(ConfigTest, FormatCounterThatCannotBeWrittenIsReported) {
    std::filesystem::remove_all(host("/home/root"));
    testing::internal::CaptureStderr();
    AddFormatFlagCount();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("E__,CONFIG__"), std::string::npos);
    EXPECT_NE(err.find(": Can't write /home/root/do_format 1\n"), std::string::npos);
}

}  // namespace
