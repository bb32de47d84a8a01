// Pictures compared pixel for pixel with the PNG files in tests/unit/data,
// or written there in update mode (WS_UPDATE_GOLDENS set); look at every
// changed picture before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/fbshot.h"

inline void ExpectGoldenPicture(const fbshot::Picture& got, const std::string& name) {
    const std::string path = std::string(WS_TEST_DATA) + "/" + name;
    std::string error;
    if (std::getenv("WS_UPDATE_GOLDENS")) {
        ASSERT_TRUE(fbshot::WritePng(path, got, &error)) << error;
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    fbshot::Picture want;
    ASSERT_TRUE(fbshot::ReadPng(path, &want, &error)) << error << " (WS_UPDATE_GOLDENS=1 writes it)";
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    long differ = 0, first = -1;
    for (size_t i = 0; i < got.rgba.size(); i += 4)
        if (std::memcmp(&got.rgba[i], &want.rgba[i], 4) != 0 && differ++ == 0) first = long(i / 4);
    EXPECT_EQ(differ, 0) << name << ": first at (" << first % got.width << ", " << first / got.width
                         << ")";
}
