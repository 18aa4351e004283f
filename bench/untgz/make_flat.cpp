// Writes an archive of many small files in one folder "040/", the case where
// every new name is looked up in a growing folder of a FAT volume.
//
//   untgz_make_flat <output .BIN> <files> [bytes per file=1000]
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tar_writer.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <output .BIN> <files> [bytes per file=1000]\n", argv[0]);
        return 2;
    }
    long files = std::atol(argv[2]);
    size_t bytes = argc == 4 ? static_cast<size_t>(std::atol(argv[3])) : 1000;
    gzFile gz = gzopen(argv[1], "wb6");
    if (gz == nullptr || files <= 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    tarw::Writer w;
    w.dir("040/");
    for (long i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "040/F%06ld.DAT", i);
        w.file(name, tarw::noise(bytes, static_cast<unsigned long long>(i)));
    }
    std::string tar = w.finish();
    if (gzwrite(gz, tar.data(), static_cast<unsigned>(tar.size())) <= 0 || gzclose(gz) != Z_OK) {
        std::fprintf(stderr, "write error\n");
        return 1;
    }
    std::printf("files=%ld bytes=%zu\n", files, tar.size());
    return 0;
}
