// Writes the extractor's fuzz seed corpus into the folder given as argument.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tar_writer.h"

int main(int argc, char** argv) {
    // Exactly one argument, the corpus folder, is expected; any other count prints the usage line
    // and returns 2, while a failed write below returns 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Each seed pairs its file-name stem with uncompressed tar bytes; the loop at the end writes
    // five corpus files per seed from it.
    std::vector<std::pair<std::string, std::string>> seeds;  // name, tar
    // This text is 28 bytes long (17 letters and spaces, 10 digits, one line feed), the figure the
    // "11 size=28" pax record of the extensions seed repeats.
    const std::string text = "line of map data 0123456789\n";

    // The 600 bytes of A.DAT need two 512-byte data blocks, the second mostly padding, while the
    // empty B.DAT has a header and no data.
    seeds.push_back({"basic", tarw::Writer()
                                  .dir("040/")
                                  .file("040/A.DAT", std::string(600, 'a'))
                                  .file("040/B.DAT", "")
                                  .finish()});
    // Type flag '2' is a tar symbolic link, whose target comes from linkname; the seed also
    // carries a pax header ('x'), a FIFO ('6') and names with a backslash and a doubled slash.
    tarw::Entry link = tarw::entry("040/L", "", '2');
    link.linkname = "A.DAT";
    seeds.push_back({"types", tarw::Writer()
                                  .add(link)
                                  .add(tarw::entry("040/X", "10 a=b\n", 'x'))
                                  .add(tarw::entry("040/F", "", '6'))
                                  .file("040\\W.DAT", text)
                                  .file("040//D.DAT", text)
                                  .finish()});
    // The ustar prefix holds "040/" and 100 'p', 104 characters in all, so the full path is longer
    // than the 100-byte name field.
    tarw::Entry prefixed = tarw::entry("A.DAT", text);
    prefixed.prefix = "040/" + std::string(100, 'p');
    seeds.push_back({"prefix", tarw::Writer().add(prefixed).finish()});
    tarw::Entry gnu = tarw::entry("040/G.DAT", text);
    gnu.gnuMagic = true;
    // The byte 0xE9 in the name is negative as a signed char, so a header checksum summed over
    // signed bytes differs from the unsigned sum.
    tarw::Entry sig = tarw::entry("040/\xE9.DAT", text);
    sig.signedSum = true;
    seeds.push_back({"gnu_signed", tarw::Writer().add(gnu).add(sig).finish()});
    // Three ways out of the destination: a parent step, an absolute path, and a path that climbs
    // back out through the country folder.
    seeds.push_back({"escape", tarw::Writer()
                                   .file("../E.DAT", "x")
                                   .file("/abs/E.DAT", "x")
                                   .file("040/../../E.DAT", "x")
                                   .finish()});
    tarw::Entry big = tarw::entry("040/BIG.DAT", text);
    // Eleven octal sevens are the largest size the field can hold, yet only one padded block of
    // data follows.
    big.sizeField = "77777777777";
    seeds.push_back({"oversize", tarw::header(big) + tarw::padded(text)});
    std::string cut = tarw::Writer().file("040/A.DAT", std::string(1500, 'c')).bytes();
    // The first 512 bytes are the header and the next 700 are data, so the archive stops inside
    // the 1500-byte file.
    seeds.push_back({"truncated", cut.substr(0, 512 + 700)});
    tarw::Writer many;
    // Four files of 20000, 23000, 26000 and 29000 noise bytes, each seeded by its index, span many
    // blocks.
    for (int i = 0; i < 4; ++i)
        many.file("040/N" + std::to_string(i) + ".DAT", tarw::noise(20000 + 3000 * i, i));
    seeds.push_back({"blocks", many.finish()});

    // Extension records: pax path and size, a global header, GNU long names.
    const std::string longName = "040/" + std::string(120, 'L') + "/A.DAT";
    // A pax record's length counts itself: longName has 4 + 120 + 6 = 130 characters, and 130 + 10
    // = 140 covers the three digits, the space, "path=" and the line feed.
    const std::string pathRecord =
        std::to_string(longName.size() + 10) + " path=" + longName + "\n";
    tarw::Entry sized = tarw::entry("040/S.DAT", text);
    // The header states size 0, so the 28 bytes of S.DAT are announced only by the pax record
    // before it.
    sized.sizeField = tarw::octal(0, 11);
    seeds.push_back(
        {"extensions", tarw::Writer()
                           .add(tarw::entry("pax_global_header", "15 comment=abc\n", 'g'))
                           .add(tarw::entry("./PaxHeaders/A", pathRecord, 'x'))
                           .file(longName.substr(0, 99), text)
                           .add(tarw::entry("./PaxHeaders/S", "11 size=28\n", 'x'))
                           .add(sized)
                           .add(tarw::entry("././@LongLink", longName + "2" + '\0', 'L'))
                           .file("040/short", text)
                           .finish()});

    // Entries that are not plain files: a volume label, a continuation, sparse
    // files of both kinds, a size in base 256 and one FAT cannot hold.
    tarw::Entry b256 = tarw::entry("040/B.DAT", text);
    b256.sizeField = std::string(1, '\x80') + std::string(10, '\0') + std::string(1, '\x1c');
    tarw::Entry huge = tarw::entry("040/H.DAT", text);
    huge.sizeField = "40000000000";
    seeds.push_back(
        {"kinds", tarw::Writer()
                      .add(tarw::entry("VOLUME", "", 'V'))
                      .add(b256)
                      .add(tarw::entry("040/M.DAT", text, 'M'))
                      .add(tarw::entry("040/S.DAT", text, 'S'))
                      .add(tarw::entry("./PaxHeaders/P", "22 GNU.sparse.major=1\n", 'x'))
                      .file("040/P.DAT", text)
                      .add(huge)
                      .finish()});
    // Names the entry rules judge: a country's own folder and others, common files.
    seeds.push_back({"rules", tarw::Writer()
                                  .dir("040/")
                                  .file("040/A.DAT", text)
                                  .file("ICON_BRANDS/logo.png", text)
                                  .file("ROADS.DAT", text)
                                  .file("003/MAP/F000.DAT", text)
                                  .file("./003/F.DAT", text)
                                  .file("temp_003/F.DAT", text)
                                  .file("OLD_040/F.DAT", text)
                                  .finish()});

    int written = 0;
    for (const auto& s : seeds) {
        // Flag byte 1: the harness gzips the tar; 3: listing mode as well;
        // 5 and 9: a country's and a common archive's entry rule;
        // 0: the .BIN bytes given as they are (already gzipped here).
        const std::pair<char, std::string> forms[] = {{'\x01', s.second},
                                                      {'\x03', s.second},
                                                      {'\x05', s.second},
                                                      {'\x09', s.second},
                                                      {'\x00', tarw::gzip(s.second)}};
        for (const auto& f : forms) {
            // Each name is the seed's stem, an underscore and the flag in decimal, such as
            // "basic_3".
            std::string path = std::string(argv[1]) + "/" + s.first + "_" +
                               std::to_string(static_cast<int>(f.first));
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            // The flag byte goes first, then the body, matching the split the fuzz target makes on
            // its input.
            out << f.first << f.second;
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d seeds written to %s\n", written, argv[1]);
    return 0;
}
