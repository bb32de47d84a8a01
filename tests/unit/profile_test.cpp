/*
 * Tests the INI helpers on one file in the board's system folder, mostly through tables of file
 * content and expected results. There are two integer readers, and the string reader has a locked
 * and a `nolock` form. Each row runs through every form, so they must agree line for line. The
 * writer rewrites the file through a temporary copy beside it and holds a lock, which the threaded
 * test relies on. copyFile2 is checked on binary data.
 */
#include "core/profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_board.h"

namespace {

// Every test works on the one file test.ini. `put` replaces its whole content and `content` reads
// it back.
class ProfileTest : public BoardTest {
protected:
    // The INI file under test, as a host path.
    std::string ini() const { return host("/home/root/system/test.ini"); }
    void put(const std::string& content) const { write("/home/root/system/test.ini", content); }
    std::string content() const { return read("/home/root/system/test.ini"); }
};

struct IntCase {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    // -7 is a value no row stores, so it shows that the key was not found, as opposed to being
    // found as 0.
    int expected;  // the default is -7
};

TEST_F(ProfileTest, IntegerReaderTable) {
    // This 150-character line is longer than one read piece, so it is read in several pieces.
    const std::string longLine(150, 'x');
    // The rows set the parsing rules. The key must be followed directly by '=' or ':'. A number
    // stops at the first non-digit. An empty value reads as 0 only if a line follows it. A comment
    // line containing '[' ends the section. Keys match exactly. The first duplicate wins. A null
    // section searches from the top of the file. Values beyond int range saturate.
    const IntCase cases[] = {
        {"plain", "[SET]\nRESOLUTION=5\n", "SET", "RESOLUTION", 5},
        {"blanks around =", "[SET]\nRESOLUTION = 5\n", "SET", "RESOLUTION", -7},
        {"colon", "[SET]\nT=12:30\n", "SET", "T", 12},
        {"colon separator", "[SET]\nT:12\n", "SET", "T", 12},
        {"empty value", "[SET]\nKEY=\nX=1\n", "SET", "KEY", 0},
        {"empty value at end of file", "[SET]\nKEY=", "SET", "KEY", -7},
        {"comment skipped", "[SET]\n;RESOLUTION=2\nRESOLUTION=4\n", "SET", "RESOLUTION", 4},
        {"comment only", "[SET]\n;RESOLUTION=2\n", "SET", "RESOLUTION", -7},
        {"bracketed comment ends", "[SET]\n; [note]\nRESOLUTION=2\n", "SET", "RESOLUTION", -7},
        {"later section", "[SET]\nA=1\n[OTHER]\nRESOLUTION=2\n", "SET", "RESOLUTION", -7},
        {"after blank line", "[SET]\nA=1\n\nRESOLUTION=2\n", "SET", "RESOLUTION", 2},
        {"SETTINGS is not SET", "[SETTINGS]\nRESOLUTION=2\n", "SET", "RESOLUTION", -7},
        {"header with trailer", "[SET] ; main\nRESOLUTION=2\n", "SET", "RESOLUTION", 2},
        {"indented header", " [SET]\nRESOLUTION=2\n", "SET", "RESOLUTION", -7},
        {"ACCSEN after ACCSENX", "[SET]\nACCSENX=4\nACCSEN=1\n", "SET", "ACCSEN", 1},
        {"ACCSENX after ACCSEN", "[SET]\nACCSEN=1\nACCSENX=4\n", "SET", "ACCSENX", 4},
        {"CRLF", "[SET]\r\nFPS=15\r\n", "SET", "FPS", 15},
        {"duplicate: first wins", "[SET]\nFPS=15\nFPS=10\n", "SET", "FPS", 15},
        {"no section: from the top", "FPS=10\n[SET]\nFPS=15\n", nullptr, "FPS", 10},
        {"saturates high", "[SET]\nP=99999999999999999999\n", "SET", "P", INT_MAX},
        {"saturates low", "[SET]\nP=-99999999999999999999\n", "SET", "P", INT_MIN},
        {"sign and blanks", "[SET]\nP= -42x\n", "SET", "P", -42},
        {"long line in pieces", "[SET]\n" + longLine + "\nFPS=10\n", "SET", "FPS", 10},
        // A 99-character piece ends mid-line; the rest reads as a line.
        {"piece read as a line", "[SET]\n" + std::string(99, 'x') + "FPS=7\nFPS=10\n", "SET",
         "FPS", 7},
        {"empty file", "", "SET", "FPS", -7},
        {"NUL bytes", std::string("[SET]\nA\0=1\nFPS=3\n", 17), "SET", "FPS", 3},
    };
    for (const IntCase& c : cases) {
        put(c.file);
        EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, -7, ini().c_str()), c.expected) << c.what;
        // The second integer reader must give the same result as the first on every row.
        EXPECT_EQ(GetPrivateProfileInt2(c.section, c.key, -7, ini().c_str()), c.expected) << c.what;
    }
    // If the file is missing, the default comes back.
    EXPECT_EQ(GetPrivateProfileInt("SET", "FPS", -7, host("/nowhere.ini").c_str()), -7);
}

struct StringCase {
    const char* what;
    std::string file;
    const char* key;
    int size;
    std::string expected;
    // For example, "V=abc\n" gives 4: the three letters plus LF, counted before the LF is
    // stripped. When the default is used, the count is its own length, 4.
    int length;  // the result: the length before stripping
};

TEST_F(ProfileTest, StringReaderTable) {
    // With size 8 only seven characters fit, and the count is 7, not the value's full length. A
    // second '=' ends the value, so "a=b" gives "a".
    const StringCase cases[] = {
        {"CR LF stripped", "[SET]\r\nUTCTIME=2013.05.01;12:00:00\r\n", "UTCTIME", 32,
         "2013.05.01;12:00:00", 21},
        {"LF stripped", "[SET]\nV=abc\n", "V", 32, "abc", 4},
        {"no line end", "[SET]\nV=abc", "V", 32, "abc", 3},
        {"colon kept", "[SET]\nT=12:30\n", "T", 32, "12:30", 6},
        {"empty value", "[SET]\nKEY=\n", "KEY", 32, "", 1},
        {"empty value at end of file", "[SET]\nKEY=", "KEY", 32, "dflt", 4},
        {"cut to the buffer", "[SET]\nV=abcdefghijk\n", "V", 8, "abcdefg", 7},
        {"section missing", "[OTHER]\nV=abc\n", "V", 32, "dflt", 4},
        {"key missing", "[SET]\nW=abc\n", "V", 32, "dflt", 4},
        {"next section ends", "[SET]\n[X]\nV=abc\n", "V", 32, "dflt", 4},
        {"ends at the next =", "[SET]\nV=a=b\n", "V", 32, "a", 1},
    };
    for (const StringCase& c : cases) {
        put(c.file);
        // The buffer is larger than every row's `size`, so `size` alone decides how much is
        // copied.
        char buf[64];
        EXPECT_EQ(GetPrivateProfileString("SET", c.key, "dflt", buf, c.size, ini().c_str()),
                  c.length)
            << c.what;
        EXPECT_EQ(std::string(buf), c.expected) << c.what;
        char quiet[64];
        // The `nolock` form must return the same count and text as the locked one.
        EXPECT_EQ(nolock::GetPrivateProfileString("SET", c.key, "dflt", quiet, c.size,
                                                  ini().c_str()),
                  c.length)
            << c.what;
        EXPECT_EQ(std::string(quiet), c.expected) << c.what;
    }
}

// A missing file gives -1 and, unlike a missing key, does not copy the default into the buffer.
TEST_F(ProfileTest, StringReaderLeavesBufferAloneWithoutFile) {
    char buf[16] = "untouched";
    EXPECT_EQ(GetPrivateProfileString("SET", "V", "dflt", buf, sizeof buf,
                                      host("/nowhere.ini").c_str()),
              -1);
    EXPECT_STREQ(buf, "untouched");
}

TEST_F(ProfileTest, StringReaderPrintsValueBeforeAndAfterStripping) {
    put("[SET]\nV=abc\r\n");
    char buf[16];
    testing::internal::CaptureStdout();
    GetPrivateProfileString("SET", "V", "", buf, sizeof buf, ini().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // The value is printed once with its CR LF still on, followed by the print's own newline, and
    // once after stripping.
    EXPECT_NE(out.find("szVal abc\r\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("szVal abc\n"), std::string::npos) << out;
    // The output must begin with the "CONFIG__" prefix.
    EXPECT_EQ(out.rfind("CONFIG__", 0), 0u) << out;
}

struct WriteCase {
    const char* what;
    const char* before;  // nullptr: no file
    const char* key;
    const char* value;
    const char* after;
};

TEST_F(ProfileTest, WriterTable) {
    // A line that is replaced or inserted always ends in CR LF, even in an LF file. Every other
    // byte stays as it was. A new key goes before the next header or blank line, or at the end. A
    // missing section is appended after a blank line. Only a whole key before '=' matches, never a
    // value or a longer key.
    const WriteCase cases[] = {
        {"replace keeps other bytes", "[SET]\r\nA=1\r\nB=22\r\nC=3\r\n", "B", "5",
         "[SET]\r\nA=1\r\nB=5\r\nC=3\r\n"},
        {"replace grows", "[SET]\r\nA=1\r\nB=2\r\nC=3\r\n", "B", "12345",
         "[SET]\r\nA=1\r\nB=12345\r\nC=3\r\n"},
        {"replace in an LF file", "[SET]\nA=1\nB=2\nC=3\n", "B", "7", "[SET]\nA=1\nB=7\r\nC=3\n"},
        {"replace in the second section", "[X]\nB=1\n[SET]\nB=2\n", "B", "3",
         "[X]\nB=1\n[SET]\nB=3\r\n"},
        {"insert before the next header", "[SET]\r\nA=1\r\n[OTHER]\r\nX=1\r\n", "B", "2",
         "[SET]\r\nA=1\r\nB=2\r\n[OTHER]\r\nX=1\r\n"},
        {"insert before an LF blank line", "[SET]\nA=1\n\n[OTHER]\n", "B", "2",
         "[SET]\nA=1\nB=2\r\n\n[OTHER]\n"},
        {"append at the end", "[SET]\r\nA=1\r\n", "B", "2", "[SET]\r\nA=1\r\nB=2\r\n"},
        {"append after a last line without line end", "[SET]\r\nA=1", "B", "2",
         "[SET]\r\nA=1\r\nB=2\r\n"},
        {"missing section, non-empty file", "[OTHER]\r\nX=1\r\n", "B", "2",
         "[OTHER]\r\nX=1\r\n\r\n[SET]\r\nB=2\r\n"},
        {"missing section, empty file", "", "B", "2", "[SET]\r\nB=2\r\n"},
        {"new file", nullptr, "B", "2", "[SET]\r\nB=2\r\n"},
        {"ACCSENX is not ACCSEN", "[SET]\nACCSENX=4\nACCSEN=1\n", "ACCSEN", "9",
         "[SET]\nACCSENX=4\nACCSEN=9\r\n"},
        {"a value or an empty key is not the key", "[SET]\nA=ACCSEN\n=ACCSEN\n", "ACCSEN", "9",
         "[SET]\nA=ACCSEN\n=ACCSEN\nACCSEN=9\r\n"},
    };
    for (const WriteCase& c : cases) {
        // The file is removed first so the nullptr row really starts with no file.
        std::filesystem::remove(ini());
        if (c.before) put(c.before);
        EXPECT_EQ(WritePrivateProfile("SET", c.key, c.value, ini().c_str()), 0) << c.what;
        EXPECT_EQ(content(), c.after) << c.what;
        // The temporary copy is made beside the file and removed again.
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(host("/home/root/system")))
            files += e.is_regular_file();
        // Exactly one regular file is left in the folder, so the temporary copy does not remain.
        EXPECT_EQ(files, 1) << c.what;
    }
}

TEST_F(ProfileTest, WriterThenReadersAgree) {
    put("[SET]\r\nLANGUAGE=1\r\n");
    ASSERT_EQ(WritePrivateProfileInt("SET", "TIMEOFFSET", -570, ini().c_str()), 0);
    ASSERT_EQ(WritePrivateProfileInt("SET", "LANGUAGE", 12, ini().c_str()), 0);
    // Writing an existing key replaces its value in place, while a new key goes at the end of the
    // section. A negative number also round-trips through the reader.
    EXPECT_EQ(content(), "[SET]\r\nLANGUAGE=12\r\nTIMEOFFSET=-570\r\n");
    EXPECT_EQ(GetPrivateProfileInt("SET", "TIMEOFFSET", 0, ini().c_str()), -570);
    EXPECT_EQ(GetPrivateProfileInt("SET", "LANGUAGE", 0, ini().c_str()), 12);
}

TEST_F(ProfileTest, WriterFailsWhereNoFileCanBeMade) {
    // The writer fails with -1 when the file's folder does not exist.
    EXPECT_EQ(WritePrivateProfile("SET", "A", "1", host("/no/such/folder/x.ini").c_str()), -1);
}

// Writers of different keys of one file, from several threads: the lock
// keeps every rewrite whole, so no key is lost.
TEST_F(ProfileTest, LockedWritersKeepEveryKey) {
    put("[SET]\r\n");
    std::vector<std::thread> threads;
    // Four threads each write ten different keys, giving 40 rewrites of one file that overlap in
    // time.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
                WritePrivateProfileInt("SET", key.c_str(), t * 100 + i, ini().c_str());
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i) {
            const std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
            // Every key must hold its value: a rewrite that started from an old copy would have
            // dropped keys written meanwhile.
            EXPECT_EQ(GetPrivateProfileInt("SET", key.c_str(), -1, ini().c_str()), t * 100 + i);
        }
}

TEST_F(ProfileTest, CopyFile2) {
    EXPECT_EQ(copyFile2(host("/missing").c_str(), host("/copy").c_str()), -1);
    std::string data(20000, '\0');
    // The pattern gives varied byte values, including NUL at i = 0, so a copy that stopped at a
    // zero byte or changed bytes would fail.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    write("/home/root/src.bin", data);
    ASSERT_EQ(copyFile2(host("/home/root/src.bin").c_str(), host("/home/root/dst.bin").c_str()), 0);
    EXPECT_EQ(read("/home/root/dst.bin"), data);
    // A destination in a missing folder also gives -1.
    EXPECT_EQ(copyFile2(host("/home/root/src.bin").c_str(), host("/no/dir/dst").c_str()), -1);
}

}  // namespace
