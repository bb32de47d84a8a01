// The resource strings and the language-file loader, on UTF-16LE files made
// from UTF-8 lines by the same writer the build uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gxlib/font.h"
#include "tests/unit/test_board.h"
#include "tools/langfile.h"
#include "ui/resstr.h"

namespace {

class ResStr : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        ClearResStr();
    }
    // A language file at a board path from UTF-8 lines.
    void lang(const std::string& boardPath, const std::string& utf8) {
        std::string file;
        ASSERT_TRUE(langfile::FromUtf8(utf8, &file));
        write(boardPath, file);
    }
    int loadCard(const std::string& utf8) {
        lang("/media/mmcblk0p1/language.ini", utf8);
        testing::internal::CaptureStdout();
        const int r = LoadResINI(LANGUAGE_TEST);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "LoadResINI : /media/mmcblk0p1/language.ini\n");
        return r;
    }
};

TEST_F(ResStr, LoadsEveryStringLineAfterTheHeader) {
    const std::string seventy(70, 'x');
    EXPECT_EQ(loadCard("; header\n123=ab\n124=\n; a comment\n125=" + seventy +
                       "\n999=ignored\n\n101=é가\n126=no line end"),
              126);
    EXPECT_STREQ(GetResString(123), "\\u0061\\u0062");
    EXPECT_STREQ(text(123), "\\u0061\\u0062");
    EXPECT_STREQ(GetResStringDef(123), "CONFIRM DELETE (SHOCK)");
    EXPECT_STREQ(GetResString(124), "DELETE (PHOTO)");  // empty text: default stays
    std::string cut;
    for (int i = 0; i < 66; ++i) cut += "\\u0078";
    EXPECT_EQ(GetResString(125), cut);  // 66 units of 70, 396 characters
    EXPECT_STREQ(GetResString(101), "\\u00E9\\uAC00");
    EXPECT_STREQ(GetResString(126), "CONFIRM DELETE (NORM)");
    EXPECT_STREQ(GetResString(100), "VIDEO SETTINGS");
}

TEST_F(ResStr, ACompleteFileEndsWithIdZero) {
    EXPECT_EQ(loadCard("h\n150=hi\n"), 0);
    EXPECT_STREQ(GetResString(150), "\\u0068\\u0069");
}

TEST_F(ResStr, AStringOnTheFirstLineIsLost) {
    loadCard("123=ab\n124=cd\n");
    EXPECT_STREQ(GetResString(123), "CONFIRM DELETE (SHOCK)");
    EXPECT_STREQ(GetResString(124), "\\u0063\\u0064");
}

TEST_F(ResStr, ALineOf400BytesOrMoreEndsTheLoad) {
    loadCard("h\n123=ab\n200=" + std::string(250, 'y') + "\n124=cd\n");
    EXPECT_STREQ(GetResString(123), "\\u0061\\u0062");
    EXPECT_STREQ(GetResString(200), "Jan");
    EXPECT_STREQ(GetResString(124), "DELETE (PHOTO)");
}

// U+0A15 then U+4E00 holds the bytes 0A 00 at an odd offset: not a line end.
TEST_F(ResStr, OnlyWholeUnitsEndALine) {
    loadCard("h\n123=\u0A15\u4E00b\n124=cd\n");
    EXPECT_STREQ(GetResString(123), "\\u0A15\\u4E00\\u0062");
    EXPECT_STREQ(GetResString(124), "\\u0063\\u0064");
}

TEST_F(ResStr, FileChoiceAndFailuresKeepTheStrings) {
    loadCard("h\n123=ab\n");
    struct Case {
        int language;
        std::string err;
    } cases[] = {
        {LANGUAGE_POLISH, "error : language_idx 4\n"},
        {LANGUAGE_KOREA, "can not open language ini file(/home/root/gui/WS_lang_kr.ini)\n"},
        {LANGUAGE_TOTAL, "error : language_idx 32\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadResINI(c.language), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_STREQ(GetResString(123), "\\u0061\\u0062") << c.language;
    }
    // A negative id loads English, and a load first clears what was there.
    lang("/home/root/gui/WS_lang_en.ini", "h\n124=cd\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadResINI(-3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "LoadResINI : /home/root/gui/WS_lang_en.ini\n");
    EXPECT_STREQ(GetResString(123), "CONFIRM DELETE (SHOCK)");
    EXPECT_STREQ(GetResString(124), "\\u0063\\u0064");

    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadResFile("/short"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error : strResFile /short\n");
}

TEST_F(ResStr, LookupsAndSetString) {
    for (int id : {-1, 0, 99, 224, 999}) {
        ASSERT_NE(GetResString(id), nullptr);
        EXPECT_STREQ(GetResString(id), "") << id;
        EXPECT_STREQ(GetResStringDef(id), "") << id;
    }
    EXPECT_STREQ(GetResString(IDS_WS_POPUP5_LCDAUTOOFF3), "\\u203BREMOVE THIS FUNCTION");
    // A short text is copied up to its end (ASan sees any read past it); a
    // long one is cut to 399 bytes and stays terminated.
    const std::string shortText = "ok";
    SetString(176, shortText.c_str());
    EXPECT_STREQ(GetResString(176), "ok");
    const std::string longText(500, 'z');
    SetString(176, longText.c_str());
    EXPECT_EQ(std::string(GetResString(176)), std::string(399, 'z'));
    SetString(999, "nothing");
    ClearResStr();
    EXPECT_STREQ(GetResString(176), "OK");
}

// The English file the build makes holds every default: each translation
// decodes to the same characters as its default (419's default is itself an
// escape, of the reference mark).
TEST_F(ResStr, BuiltEnglishFileMatchesTheDefaults) {
    std::filesystem::create_directories(host("/home/root/gui"));
    std::filesystem::copy_file(WS_GUI_FILES "/WS_lang_en.ini", host("/home/root/gui/WS_lang_en.ini"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadResINI(LANGUAGE_ENGLISH), 0);
    testing::internal::GetCapturedStdout();
    for (const RES_STR* r = res_strings; r->res_id > 0; ++r) {
        ASSERT_NE(r->ld_str[0], 0) << r->res_id;
        EXPECT_EQ(gxfont::DecodeText(r->ld_str, false), gxfont::DecodeText(r->def_str, false))
            << r->res_id;
    }
}

// Escapes round-trip through the renderers' decoder to the file's units.
TEST_F(ResStr, EscapesDecodeToTheFileCharacters) {
    loadCard("h\n123=aé가※\n");
    EXPECT_EQ(gxfont::DecodeText(GetResString(123), false),
              (std::vector<uint32_t>{'a', 0xE9, 0xAC00, 0x203B}));
}

TEST(ResStrTables, StringsAndZones) {
    int rows = 0, previous = 0;
    for (const RES_STR* r = res_strings; r->res_id > 0; ++r, ++rows) {
        EXPECT_GT(r->res_id, previous);
        previous = r->res_id;
        EXPECT_TRUE((r->res_id >= 100 && r->res_id <= 223) || (r->res_id >= 300 && r->res_id <= 349) ||
                    (r->res_id >= 400 && r->res_id <= 434))
            << r->res_id;
    }
    EXPECT_EQ(rows + 1, 210);

    int zones = 0;
    for (const DATA_STR* z = timezone_string; z->enabled; ++z, ++zones) {
        if (zones) {
            EXPECT_GT(z->data_id, z[-1].data_id);
        }
        const int m = z->data_id < 0 ? -z->data_id : z->data_id;
        char label[60] = "UTC";
        if (z->data_id)
            std::snprintf(label, sizeof label, "UTC%c%02d:%02d", z->data_id < 0 ? '-' : '+', m / 60,
                          m % 60);
        EXPECT_STREQ(z->data_string, label);
    }
    EXPECT_EQ(zones, 39);
    EXPECT_EQ(timezone_string[39].data_id, -1);
    EXPECT_STREQ(timezone_string[39].data_string, "");
}

}  // namespace
