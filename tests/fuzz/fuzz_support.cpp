/*
 * Common helpers of the fuzz targets: decoding input, aborting on a broken expectation and
 * creating the application object.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace orvella::fuzz {

QString textOf(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz expectation failed: %s\n", what);
    std::abort();
}

void ensureApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    // QCoreApplication keeps referring to argc and argv, so they are static like the object
    // itself.
    static int argc = 1;
    static char name[] = "orvella-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

} // namespace orvella::fuzz
