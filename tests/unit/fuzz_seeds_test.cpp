// The seed corpus of the recording checker's fuzz target: small recordings
// made by the writer itself (normal, G-sensor and record-key event files,
// a cut-off one), in the target's input layout: the mdt length (4 bytes,
// little-endian), the folder kind (1 byte), the mdt, the mdx. The test fails
// when the checked-in seeds are no longer what the writer makes;
// WS_UPDATE_FUZZ_SEEDS=1 writes them anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/unit/writer_fixture.h"

namespace {

namespace fs = std::filesystem;

class FuzzSeeds : public WriterFixture {
protected:
    static std::vector<uint8_t> Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The fuzz input of the one recording in a folder.
    std::vector<uint8_t> Seed(const std::string& folder, uint8_t kind, size_t cutMdt = 0) {
        const auto files = recordings(folder);
        EXPECT_EQ(files.size(), 1u) << folder;
        if (files.empty()) return {};
        std::vector<uint8_t> mdt = Slurp(files[0].rec.mdtPath);
        const std::vector<uint8_t> mdx = Slurp(files[0].rec.mdxPath);
        if (cutMdt) mdt.resize(mdt.size() - cutMdt);
        const uint32_t len = uint32_t(mdt.size());
        std::vector<uint8_t> seed = {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16),
                                     uint8_t(len >> 24), kind};
        seed.insert(seed.end(), mdt.begin(), mdt.end());
        seed.insert(seed.end(), mdx.begin(), mdx.end());
        return seed;
    }
};

TEST_F(FuzzSeeds, MdcheckSeedsAreRecordingsOfTheWriter) {
    // Half a second of normal recording with audio.
    g_usrcfg.recAudio = 1;
    clock_.setWall(At(10, 3, 20));
    start({.fps = 5, .pSize = 24, .iSize = 60, .audio = true});
    runUntil(At(10, 3, 20, 500000));
    finish();
    const std::vector<uint8_t> normal = Seed("normal", 1), cut = Seed("normal", 1, 300);
    // Two event windows of a second before and after their triggers.
    fs::remove_all(host("/media/mmcblk0p1"));
    ResetSharedBuffer(&g_AudioBuffer);
    g_usrcfg.recAudio = 0;
    g_usrcfg.preSec = g_usrcfg.postSec = 1;
    start({.fps = 5, .pSize = 24, .iSize = 60});
    runUntil(At(10, 3, 27),
             {{At(10, 3, 21, 300000), 0x200, 16}, {At(10, 3, 25, 500000), 0x300, 0x400}});
    finish();
    // Kinds as the fuzz target reads them: 1 normal, 2 recsw, 3 gsnr.
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"writer-normal", normal},
        {"writer-normal-cut", cut},
        {"writer-gsnr", Seed("gsnr", 3)},
        {"writer-recsw", Seed("recsw", 2)},
    };
    const std::string dir = std::string(WS_TEST_DATA) + "/../../fuzz/corpus/mdcheck/";
    const bool update = std::getenv("WS_UPDATE_FUZZ_SEEDS") != nullptr;
    for (const auto& [name, seed] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(seed.empty());
        EXPECT_LT(seed.size(), 16384u) << "seeds stay small";
        if (update) std::ofstream(dir + name, std::ios::binary | std::ios::trunc)
                        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
        EXPECT_EQ(Slurp(dir + name), seed) << "WS_UPDATE_FUZZ_SEEDS=1 writes the seeds anew";
        // As the target reads it, the seed is a whole recording (or a cut-off one).
        uint32_t mdtLen;
        std::memcpy(&mdtLen, seed.data(), 4);
        mdcheck::Options o;
        o.folder = static_cast<mdcheck::Folder>(seed[4]);
        const mdcheck::Recording r = mdcheck::CheckImage(
            seed.data() + 5, mdtLen, seed.data() + 5 + mdtLen, seed.size() - 5 - mdtLen, o);
        EXPECT_TRUE(r.ok()) << FindingsText(r);
        EXPECT_EQ(r.complete(), std::string(name).find("cut") == std::string::npos)
            << FindingsText(r);
    }
}

}  // namespace
