#pragma once

#include <sys/resource.h>

#include <cstdio>

namespace orvella::bench {

// The most memory the process has held at once, in MB.
inline double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The memory the process holds now (resident set), in MB; 0 where /proc cannot be read.
inline double residentMegabytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * 4096.0 / (1024 * 1024);
}

} // namespace orvella::bench
