// Hiding sensitive values for export; the first byte chooses the operation, and a NUL byte separates a
// name from its value where one is needed.
#include "fuzz_support.h"

#include "services/interchange/export_redactor.h"

#include <algorithm>

using namespace orvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t op = data[0];
    const std::uint8_t* begin = data + 1;
    const std::uint8_t* end = data + size;
    const QString text = fuzz::textOf(begin, std::size_t(end - begin));
    // The remainder gives every first byte a case: 7 picks body just as 1 does.
    switch (op % 6) {
    case 0: {
        // Only the first NUL splits, so later ones stay in the value: "k", NUL, "v" gives name "k"
        // and value "v".
        const std::uint8_t* split = std::find(begin, end, std::uint8_t(0));
        const QString name = fuzz::textOf(begin, std::size_t(split - begin));
        // Without a NUL, split + 1 would pass the end and the length of -1 would wrap to a huge
        // size, so the value is a null string.
        const QString value =
            split == end ? QString() : fuzz::textOf(split + 1, std::size_t(end - split - 1));
        const QString hidden = ExportRedactor::value(name, value);
        fuzz::expect(hidden == value || hidden == ExportRedactor::marker, "a value is kept or hidden whole");
        break;
    }
    // The results of cases 1 to 4 are dropped; these calls only have to return normally.
    case 1:
        ExportRedactor::body(text);
        break;
    case 2:
        ExportRedactor::jsonBody(text);
        break;
    case 3:
        ExportRedactor::xmlBody(text);
        break;
    case 4:
        ExportRedactor::url(text);
        break;
    case 5:
        if (!text.contains(ExportRedactor::marker))
            fuzz::expect(ExportRedactor::strip(text) == text, "a text without the marker is kept");
        break;
    }
    return 0;
}
