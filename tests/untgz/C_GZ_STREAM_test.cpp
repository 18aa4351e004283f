// The gzip reader with each inflate back end: the same bytes, results and
// error texts for valid, cut, corrupted and non-gzip files, and the two back
// ends held against each other on damaged streams.
#include <C_GZ_INFLATE_ZLIB.h>
#include <C_GZ_STREAM.h>
#if defined(UNIT_HAVE_ISAL)
#include <C_GZ_INFLATE_ISAL.h>
#endif

#include <errno.h>
#include <gtest/gtest.h>
#include <platform/kernel.h>
#include <platform/sim.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gz_read_all.h"
#include "tar_writer.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

const char* const kUnitFile = "/bd0/S.GZ";

struct BackEnd {
    const char* name;
    std::function<C_GZ_INFLATE*()> make;
};

std::vector<BackEnd> backEnds() {
    std::vector<BackEnd> all = {{"zlib", [] { return new C_GZ_INFLATE_ZLIB(); }}};
#if defined(UNIT_HAVE_ISAL)
    all.push_back({"isal", [] { return new C_GZ_INFLATE_ISAL(); }});
#endif
    return all;
}

std::string text(size_t n, int seed = 0) {
    std::string s;
    while (s.size() < n) s += "line " + std::to_string(s.size() * 31 + seed) + " of the map data\n";
    s.resize(n);
    return s;
}

// A gzip member built by hand, with the optional header fields.
std::string member(const std::string& data, unsigned char flags, bool goodHeaderCrc = true) {
    std::string deflated = tarw::gzip(data).substr(10);  // deflate data and trailer
    std::string h = {'\x1f', '\x8b', 8, static_cast<char>(flags), 0, 0, 0, 0, 0, 3};
    if (flags & 4) h += std::string("\x05\x00", 2) + "EXTRA";
    if (flags & 8) h += std::string("040.TAR") + '\0';
    if (flags & 16) h += std::string("a comment") + '\0';
    if (flags & 2) {
        unsigned crc = crc32(0, reinterpret_cast<const Bytef*>(h.data()), h.size()) & 0xffff;
        if (!goodHeaderCrc) crc ^= 1;
        h += static_cast<char>(crc & 0xff);
        h += static_cast<char>(crc >> 8);
    }
    return h + deflated;
}

// A member with one byte of its trailer changed, counted from the end.
std::string trailerFlipped(std::string gz, size_t fromEnd, char mask) {
    gz[gz.size() - fromEnd] = static_cast<char>(gz[gz.size() - fromEnd] ^ mask);
    return gz;
}

std::string gzipHeader() { return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10); }

class GzStreamTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { platform::setTickMicros(10); }

    void SetUp() override {
        ASSERT_TRUE(temp_.Make("gzstream"));
        root_ = temp_.Path();
        platform::DeviceOptions fat;
        fat.fat = true;
        ASSERT_TRUE(platform::addDevice("/bd0", root_.string(), fat));
    }

    void TearDown() override { platform::removeAllDevices(); }

    void writeFile(const std::string& bytes) {
        std::ofstream out(root_ / "S.GZ", std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    TempFolder temp_;  // removed after the devices mapped into it
    fs::path root_;
};

// ---- Each back end against the expected results --------------------------------

struct StreamCase {
    const char* label;
    std::function<std::string()> file;
    int result;
    std::function<std::string()> bytes;  // expected output; null: not checked
    const char* error;                   // expected error text
};

std::vector<StreamCase> streamCases() {
    const std::string a = text(5000, 1), b = text(70000, 2);
    return {
        {"OneMember", [=] { return tarw::gzip(a); }, 0, [=] { return a; }, ""},
        {"EmptyMember", [] { return tarw::gzip(""); }, 0, [] { return std::string(); }, ""},
        {"EmptyFile", [] { return std::string(); }, 0, [] { return std::string(); }, ""},
        {"PlainFilePassedThrough", [=] { return a; }, 0, [=] { return a; }, ""},
        {"LoneMagicBytePassedThrough",
         [] {
             return std::string(
                 "\x1f"
                 "abc");
         },
         0,
         [] {
             return std::string(
                 "\x1f"
                 "abc");
         },
         ""},
        {"MembersInTurnTrailingBytesIgnored",
         [=] { return tarw::gzip(a) + tarw::gzip(b, 1) + tarw::gzip("") + "junk"; }, 0,
         [=] { return a + b; }, ""},
        {"OneTrailingByteIgnored", [=] { return tarw::gzip(a) + "\x1f"; }, 0, [=] { return a; },
         ""},
        {"PlainBytesAfterMemberIgnored", [=] { return tarw::gzip(a) + b; }, 0, [=] { return a; },
         ""},
        {"HeaderFields", [=] { return member(a, 4 | 8 | 16 | 2); }, 0, [=] { return a; }, ""},
        {"StoredBlocks", [] { return tarw::gzip(tarw::noise(200000, 5), 0); }, 0,
         [] { return tarw::noise(200000, 5); }, ""},
        // All output of the last member fits the reads exactly: the end of the
        // member must still be seen after the file has no more bytes.
        {"ZerosEndingOnReadBoundary", [] { return tarw::gzip(std::string(4 * 65536, '\0'), 9); }, 0,
         [] { return std::string(4 * 65536, '\0'); }, ""},
        {"MembersAcrossInputPieces",
         [] {
             std::string all;
             for (int i = 0; i < 4; ++i) all += tarw::gzip(tarw::noise(300000, 10 + i), 1);
             return all;
         },
         0,
         [] {
             std::string all;
             for (int i = 0; i < 4; ++i) all += tarw::noise(300000, 10 + i);
             return all;
         },
         ""},
        {"CrcMismatch", [=] { return trailerFlipped(tarw::gzip(a), 6, 0x55); }, -1,
         [=] { return a; }, "incorrect data check"},
        {"LengthMismatch", [=] { return trailerFlipped(tarw::gzip(a), 2, 0x01); }, -1,
         [=] { return a; }, "incorrect length check"},
        {"LengthMismatchBeforeMoreBytes",
         [=] { return trailerFlipped(tarw::gzip(a), 4, 0x10) + tarw::gzip(b) + "junk"; }, -1,
         [=] { return a; }, "incorrect length check"},
        {"ReservedFlagRefused", [=] { return member(a, 0x20); }, -1, [] { return std::string(); },
         "unknown header flags set"},
        {"HeaderCrcMismatch", [=] { return member(a, 2, false); }, -1, [] { return std::string(); },
         "header crc mismatch"},
        {"UnknownMethod", [=] { return tarw::gzip(a).replace(2, 1, 1, '\x07'); }, -1,
         [] { return std::string(); }, "unknown compression method"},
        {"BadMemberAfterGoodOne",
         [=] { return tarw::gzip(b) + tarw::gzip(a).replace(2, 1, 1, '\x07'); }, -1, nullptr,
         "unknown compression method"},
        {"ReservedBlockType", [] { return gzipHeader() + '\x07'; }, -1,
         [] { return std::string(); }, "invalid block type"},
        {"DistanceTooFarBack", [] { return gzipHeader() + std::string("\x03\x02\x00", 3); }, -1,
         [] { return std::string(); }, "invalid distance too far back"},
        {"CutInHeader", [=] { return tarw::gzip(a).substr(0, 5); }, -1,
         [] { return std::string(); }, "unexpected end of file"},
        {"CutInData",
         [] {
             std::string gz = tarw::gzip(tarw::noise(300000, 4), 1);
             return gz.substr(0, gz.size() / 2);
         },
         -1, nullptr, "unexpected end of file"},
        {"CutInTrailer",
         [=] {
             std::string gz = tarw::gzip(a);
             return gz.substr(0, gz.size() - 3);
         },
         -1, [=] { return a; }, "unexpected end of file"},
        {"CutInSecondMember",
         [=] {
             std::string gz = tarw::gzip(b);
             return tarw::gzip(a) + gz.substr(0, gz.size() - 1);
         },
         -1, nullptr, "unexpected end of file"},
    };
}

struct StreamRun {
    BackEnd backEnd;
    StreamCase stream;
    unsigned int piece;
};

std::vector<StreamRun> streamRuns() {
    std::vector<StreamRun> runs;
    for (const auto& e : backEnds())
        for (const auto& c : streamCases())
            for (unsigned int piece : {65536u, 1000u}) runs.push_back({e, c, piece});
    return runs;
}

void PrintTo(const StreamRun& run, std::ostream* os) {
    *os << run.backEnd.name << " " << run.stream.label << " in reads of " << run.piece;
}

class GzStreamCases : public GzStreamTest, public ::testing::WithParamInterface<StreamRun> {};

TEST_P(GzStreamCases, Reads) {
    const StreamRun& run = GetParam();
    writeFile(run.stream.file());
    gzread_all::Outcome got = gzread_all::readAll(run.backEnd.make(), kUnitFile, run.piece);
    EXPECT_EQ(got.result, run.stream.result);
    EXPECT_EQ(got.error, run.stream.error);
    if (run.stream.bytes) {
        std::string want = run.stream.bytes();
        // A stream cut short hands over what it decompressed; a bad member
        // loses the read it fails in.
        if (run.stream.result == 0)
            EXPECT_TRUE(got.bytes == want) << got.bytes.size() << " bytes, not " << want.size();
        else
            EXPECT_EQ(want.compare(0, got.bytes.size(), got.bytes), 0);
    }
    if (run.stream.result == 0 && !run.stream.bytes) ADD_FAILURE() << "no expected bytes";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, GzStreamCases, ::testing::ValuesIn(streamRuns()),
                         [](const ::testing::TestParamInfo<StreamRun>& info) {
                             return std::string(info.param.backEnd.name) + "_" +
                                    info.param.stream.label + "_" +
                                    std::to_string(info.param.piece);
                         });

TEST_F(GzStreamTest, CutStreamHandsOverItsBytesThenFails) {
    // Every cut point of a small member: never a success, never a wrong byte.
    const std::string data = text(3000, 7);
    const std::string gz = tarw::gzip(data);
    for (const auto& e : backEnds()) {
        // From 2 bytes on: a lone first byte is not yet a gzip file.
        for (size_t cut = 2; cut < gz.size(); cut += (cut < 24 || cut + 24 > gz.size()) ? 1 : 5) {
            writeFile(gz.substr(0, cut));
            gzread_all::Outcome got = gzread_all::readAll(e.make(), kUnitFile);
            EXPECT_EQ(got.result, -1) << e.name << " cut at " << cut;
            EXPECT_EQ(data.compare(0, got.bytes.size(), got.bytes), 0) << e.name << " " << cut;
        }
    }
}

TEST_F(GzStreamTest, MissingFileAndNoBackEnd) {
    gzread_all::Outcome missing = gzread_all::readAll(new C_GZ_INFLATE_ZLIB(), "/bd0/NONE.GZ");
    EXPECT_EQ(missing.result, -1);
    writeFile(tarw::gzip("x"));
    C_GZ_STREAM none(nullptr);
    EXPECT_EQ(none.Open(kUnitFile), -1);
    EXPECT_EQ(errnoGet(), ENOMEM);
    EXPECT_STREQ(none.BackEnd(), "none");
}

TEST_F(GzStreamTest, BuildBackEndIsNamed) {
    C_GZ_STREAM* stream = new C_GZ_STREAM();
#if defined(UNIT_INFLATE_ISAL)
    EXPECT_STREQ(stream->BackEnd(), "isal");
#else
    EXPECT_STREQ(stream->BackEnd(), "zlib");
#endif
    delete stream;
}

#if defined(UNIT_HAVE_ISAL)

// ---- The two back ends against each other ----------------------------------------

TEST_F(GzStreamTest, BackEndsAgreeOnTheSameArchive) {
    // A country-like archive of many files: the decompressed tar, and so the
    // extracted files, are the same bytes with both.
    tarw::Writer w;
    for (int i = 0; i < 60; ++i)
        w.file("040/F" + std::to_string(i) + ".DAT",
               i % 3 ? text(20000 + i * 977, i) : tarw::noise(15000 + i * 313, i));
    const std::string tar = w.finish();
    writeFile(tarw::gzip(tar.substr(0, tar.size() / 3), 9) +
              tarw::gzip(tar.substr(tar.size() / 3)));
    gzread_all::Outcome z = gzread_all::readAll(new C_GZ_INFLATE_ZLIB(), kUnitFile);
    gzread_all::Outcome i = gzread_all::readAll(new C_GZ_INFLATE_ISAL(), kUnitFile);
    EXPECT_EQ(z.result, 0);
    EXPECT_EQ(i.result, 0);
    EXPECT_TRUE(z.bytes == tar);
    EXPECT_TRUE(i.bytes == tar);
}

TEST_F(GzStreamTest, BackEndsAgreeOnDamagedStreams) {
    // Deterministic damage: a few bytes changed, or the stream cut. Both back
    // ends succeed with the same bytes or both fail, having handed over the
    // same leading bytes up to where the first of them stopped.
    const std::vector<std::string> streams = {
        tarw::gzip(text(200000, 3)),
        tarw::gzip(tarw::noise(50000, 8), 1) + tarw::gzip(text(30000, 4), 9) + "tail",
        member(text(40000, 5), 2 | 8),
    };
    unsigned long long x = 0x9e3779b97f4a7c15ULL;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    int failures = 0;
    for (int round = 0; round < 600; ++round) {
        std::string s = streams[round % streams.size()];
        if (round % 5 == 4) {
            s.resize(next() % s.size());
        } else {
            int changes = 1 + static_cast<int>(next() % 3);
            for (int c = 0; c < changes; ++c) {
                // Half of the changes in the first and last bytes, where the
                // header, the block headers and the trailer are.
                size_t pos = next() % s.size();
                if (next() % 2) pos = (next() % 2) ? pos % 64 : s.size() - 1 - pos % 16;
                s[pos] = static_cast<char>(s[pos] ^ (1 + next() % 255));
            }
        }
        writeFile(s);
        gzread_all::Outcome z = gzread_all::readAll(new C_GZ_INFLATE_ZLIB(), kUnitFile);
        gzread_all::Outcome i = gzread_all::readAll(new C_GZ_INFLATE_ISAL(), kUnitFile);
        ASSERT_EQ(z.result, i.result) << "round " << round << ": " << z.error << " / " << i.error;
        if (z.result == 0) {
            ASSERT_TRUE(z.bytes == i.bytes) << "round " << round;
        } else {
            ++failures;
            size_t common = std::min(z.bytes.size(), i.bytes.size());
            ASSERT_EQ(z.bytes.compare(0, common, i.bytes, 0, common), 0) << "round " << round;
        }
    }
    EXPECT_GT(failures, 300);  // the damage was seen
}

#endif  // UNIT_HAVE_ISAL

}  // namespace
