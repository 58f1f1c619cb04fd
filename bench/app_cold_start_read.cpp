// A bare process that opens the library database and reads every row of every table: printed beside
// the cold start as information only (no program with a window can start this fast).
#include "BareRowRead.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s library.sqlite\n", argv[0]);
        return 2;
    }
    const long long bytes = readEveryRow(argv[1], [](const char *, int) {});
    if (bytes < 0)
        return 1;
    std::printf("%lld\n", bytes);
    return 0;
}
