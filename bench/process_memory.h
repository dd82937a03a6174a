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

// The most memory this program has held at once (VmHWM), in MB. Unlike getrusage's figure, it leaves out
// what the parent held when it forked this process. 0 where /proc cannot be read.
inline double peakResidentMegabytes() {
    FILE* f = std::fopen("/proc/self/status", "r");
    double kilobytes = 0;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf kB", &kilobytes) == 1)
                break;
        std::fclose(f);
    }
    return kilobytes / 1024.0;
}

} // namespace orvella::bench
