/*
 * Tests the recording-list helpers against files the fixture lays out on the test board.
 * GetRecordFileList builds a newest-first list of complete recordings or photos, and SortFileList
 * and StrSwap reorder its entries. MakePlayFilePath turns a listed name back into full paths.
 * GetPhotoDirInfo, GetLatestFile and GetOldestDir scan a folder for the next sequence number or
 * the oldest hour folder. The helpers Name and HourDir build file and folder names in the same
 * pattern the functions parse.
 */
#include "recording/playlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_board.h"

namespace {

namespace fs = std::filesystem;

class PlaylistTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // Each test gets a new, empty list, so entries from another test cannot show through.
        list_ = std::make_unique<FILE_LIST>();
    }
    // For example, Name(42, "20130507_09", "mdt") gives "0000000042_20130507_090000.mdt": the
    // number is padded to ten digits and the hour gets "0000" appended.
    static std::string Name(int seq, const char* hour, const char* ext) {
        char s[64];
        std::snprintf(s, sizeof s, "%010d_%s0000.%s", seq, hour, ext);  // hour "20130507_09"
        return s;
    }
    // Index 8 is the underscore between date and hour, so `hour` must have at least nine
    // characters.
    static std::string HourDir(const char* hour) {  // "20130507_09" -> "20130507.09"
        std::string h = hour;
        h[8] = '.';
        return h;
    }
    // A recording's files in /media/mmcblk0p1/<folder>/<hour folder>/.
    void pair(const char* folder, int seq, const char* hour, size_t mdtBytes = 10,
              bool withMdx = true) const {
        const std::string dir = std::string("/media/mmcblk0p1/") + folder + "/" + HourDir(hour);
        // Passing mdtBytes 0 makes an empty data file, which the list leaves out.
        write(dir + "/" + Name(seq, hour, "mdt"), std::string(mdtBytes, 'd'));
        if (withMdx) write(dir + "/" + Name(seq, hour, "mdx"), "i");
    }
    // Only entries below `n` are read, so `n` must not exceed the count the last call returned.
    std::vector<std::string> names(int n) const {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(list_->index[i].fileName);
        return out;
    }
    std::unique_ptr<FILE_LIST> list_;
};

TEST_F(PlaylistTest, CompleteRecordingsNewestFirst) {
    pair("normal", 1, "20130507_09");
    // Seq 2 and seq 3 are both incomplete, and seq 6 below is an index file with no data, so only
    // seq 1, 4 and 5 count.
    pair("normal", 2, "20130507_09", 0);         // empty data file
    pair("normal", 3, "20130507_09", 10, false);  // no index file
    pair("normal", 4, "20130507_10");
    pair("normal", 5, "20130507_10");
    write("/media/mmcblk0p1/normal/20130507.10/0000000006_20130507_100000.mdx", "i");  // no data
    write("/media/mmcblk0p1/normal/20130507.10/notes.txt", "x");
    // A name that passes the rule but is longer than an entry: left out.
    write("/media/mmcblk0p1/normal/20130507.10/0000000007_20130507_100000.mdt-extra-long", "d");
    write("/media/mmcblk0p1/normal/20130507.10/0000000007_20130507_100000.mdx", "i");
    // The list starts with the newer hour folder (…10), and within a folder the highest number
    // comes first, giving 5, 4, 1.
    EXPECT_EQ(GetRecordFileList(list_.get(), "/media/mmcblk0p1", "normal"), 3);
    EXPECT_EQ(names(3), std::vector<std::string>({Name(5, "20130507_10", "mdt"),
                                                   Name(4, "20130507_10", "mdt"),
                                                   Name(1, "20130507_09", "mdt")}));

    // Photos: valid, non-empty jpg files.
    write("/media/mmcblk0p1/photo/0000000002_20130507_090000.jpg", "p");
    write("/media/mmcblk0p1/photo/0000000003_20130507_090000.jpg", "");
    write("/media/mmcblk0p1/photo/bad.jpg", "p");
    EXPECT_EQ(GetRecordFileList(list_.get(), "/media/mmcblk0p1", "photo"), 1);
    EXPECT_STREQ(list_->index[0].fileName, "0000000002_20130507_090000.jpg");

    // There is no gsnr folder on the board, and a missing folder gives -1 rather than 0.
    EXPECT_EQ(GetRecordFileList(list_.get(), "/media/mmcblk0p1", "gsnr"), -1);
}

TEST_F(PlaylistTest, AtMostTenThousandOfTheNewest) {
    // 10001 recordings over two hour folders.
    for (int seq = 1; seq <= FILE_LIST_MAX + 1; ++seq)
        pair("normal", seq, seq <= 5000 ? "20130507_09" : "20130507_10", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetRecordFileList(list_.get(), "/media/mmcblk0p1", "normal"), FILE_LIST_MAX);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("@@@ file number is over 10000"), std::string::npos);
    // The first and last hits of the message's prefix are the same position, so the overflow is
    // reported exactly once.
    EXPECT_EQ(err.find("@@@ file number is over 10000"), err.rfind("@@@ file number is over"));
    EXPECT_EQ(std::string(list_->index[0].fileName), Name(FILE_LIST_MAX + 1, "20130507_10", "mdt"));
    // The last kept entry is seq 2, so the single recording dropped is the oldest, seq 1.
    EXPECT_EQ(std::string(list_->index[FILE_LIST_MAX - 1].fileName), Name(2, "20130507_09", "mdt"));
}

TEST_F(PlaylistTest, SortBySequenceNumber) {
    const char* in[] = {"0000000003_a", "0000000001_b", "0000000003_c", "0000000002_d"};
    for (int i = 0; i < 4; ++i) std::snprintf(list_->index[i].fileName, 32, "%s", in[i]);
    // In both orders the two seq-3 names keep their input order (a before c), so the sort compares
    // sequence numbers and not whole names.
    SortFileList(list_.get(), 4, 0);
    EXPECT_EQ(names(4), std::vector<std::string>(
                            {"0000000001_b", "0000000002_d", "0000000003_a", "0000000003_c"}));
    SortFileList(list_.get(), 4, 1);
    EXPECT_EQ(names(4), std::vector<std::string>(
                            {"0000000003_a", "0000000003_c", "0000000002_d", "0000000001_b"}));
    StrSwap(list_->index[0].fileName, list_->index[3].fileName);
    EXPECT_STREQ(list_->index[0].fileName, "0000000001_b");
    EXPECT_STREQ(list_->index[3].fileName, "0000000003_a");
}

TEST_F(PlaylistTest, PlayFilePaths) {
    std::string data, index = "untouched";
    // The hour folder comes from the name, so "20130507_09" becomes "20130507.09", and the index
    // path gets the .mdx extension.
    EXPECT_EQ(MakePlayFilePath("normal", "0000000042_20130507_090459.mdt", &data, &index), 0);
    EXPECT_EQ(data, "/media/mmcblk0p1/normal/20130507.09/0000000042_20130507_090459.mdt");
    EXPECT_EQ(index, "/media/mmcblk0p1/normal/20130507.09/0000000042_20130507_090459.mdx");
    index = "untouched";
    // Photos have no hour folder and no index file, so `index` keeps its old value.
    EXPECT_EQ(MakePlayFilePath("photo", "0000000002_20130507_090000.jpg", &data, &index), 0);
    EXPECT_EQ(data, "/media/mmcblk0p1/photo/0000000002_20130507_090000.jpg");
    EXPECT_EQ(index, "untouched");
    // A name too short to hold the date and hour is rejected with -1.
    EXPECT_EQ(MakePlayFilePath("normal", "0000000042_2013", &data, &index), -1);
}

TEST_F(PlaylistTest, PhotoLatestAndOldest) {
    int next = 77, entries = -1;
    // With no photo folder the call fails.
    EXPECT_EQ(GetPhotoDirInfo(&next, &entries), -1);
    write("/media/mmcblk0p1/photo/0000000004_20130507_090000.jpg", "p");
    write("/media/mmcblk0p1/photo/0000000009_20130507_090000.txt", "p");
    write("/media/mmcblk0p1/photo/9_bad.jpg", "p");
    // Names at or past the last sequence number are passed over.
    write("/media/mmcblk0p1/photo/2000000000_20130507_090000.jpg", "p");
    write("/media/mmcblk0p1/photo/2147483647_20130507_090000.jpg", "p");
    // Every file is counted in `entries` (5), but only the valid jpg names below the limit count
    // toward `next`: the highest is 4, so `next` is 5.
    EXPECT_EQ(GetPhotoDirInfo(&next, &entries), 0);
    EXPECT_EQ(next, 5);
    EXPECT_EQ(entries, 5);

    std::string name = "none";
    const std::string hour = "/media/mmcblk0p1/normal/20130507.09";
    EXPECT_EQ(GetLatestFile(hour.c_str(), &name), -1);
    pair("normal", 11, "20130507_09");
    pair("normal", 12, "20130507_09");
    write(hour + "/zz.mdx", "i");
    write(hour + "/2147483647_20130507_090000.mdt", "d");
    // The result is one past the highest valid number, 12 + 1, and the reported name is the index
    // file of that recording.
    EXPECT_EQ(GetLatestFile(hour.c_str(), &name), 13);
    EXPECT_EQ(name, Name(12, "20130507_09", "mdx"));
    fs::create_directories(host("/media/mmcblk0p1/recsw/20130507.09"));
    // An empty hour folder gives 1, the first sequence number.
    EXPECT_EQ(GetLatestFile("/media/mmcblk0p1/recsw/20130507.09", &name), 1);

    EXPECT_EQ(GetOldestDir("/media/mmcblk0p1/gsnr", &name), -1);
    fs::create_directories(host("/media/mmcblk0p1/gsnr"));
    write("/media/mmcblk0p1/gsnr/0.txt", "x");
    // A folder that holds only files gives 0.
    EXPECT_EQ(GetOldestDir("/media/mmcblk0p1/gsnr", &name), 0);
    pair("gsnr", 1, "20130507_11");
    pair("gsnr", 2, "20130507_10");
    // Folders are compared by name, so 20130507.10 is the oldest even though it was made after
    // 20130507.11.
    EXPECT_EQ(GetOldestDir("/media/mmcblk0p1/gsnr", &name), 1);
    EXPECT_EQ(name, "20130507.10");
}

}  // namespace
