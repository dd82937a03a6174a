#include "services/interchange/yaml_document.h"

#include "models/document_json.h"
#include "models/errors.h"
#include "models/json_text.h"

#include <yaml-cpp/yaml.h>

#include <QByteArray>
#include <QString>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace orvella {

using nlohmann::ordered_json;

namespace {

// Aliases let a small text stand for a huge tree; beyond these budgets (on top of what the text itself
// could spell out) a document is refused instead of expanded.
constexpr std::int64_t kExtraNodes = 2'000'000;
constexpr std::int64_t kExtraScalarBytes = 64 * 1024 * 1024;

const std::string kCoreTagPrefix = "tag:yaml.org,2002:";

bool isDigits(std::string_view text, int base) {
    if (text.empty())
        return false;
    for (char c : text) {
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                   : c >= '0' && c < static_cast<char>('0' + base);
        if (!ok)
            return false;
    }
    return true;
}

std::optional<ordered_json> integerOf(std::string_view text) {
    int base = 10;
    std::string_view digits = text;
    bool negative = false;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'o' || text[1] == 'x')) {
        base = text[1] == 'o' ? 8 : 16;
        digits.remove_prefix(2);
    } else if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        digits.remove_prefix(1);
    }
    if (!isDigits(digits, base))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt; // out of range: kept as written
    if (!negative)
        return ordered_json(magnitude);
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1)
        return std::nullopt;
    return ordered_json(static_cast<std::int64_t>(0 - magnitude));
}

// [-+]? ( \.[0-9]+ | [0-9]+ ( \.[0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isCoreFloat(std::string_view text) {
    std::size_t i = 0;
    auto digitsFrom = [&](std::size_t from) {
        std::size_t j = from;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            ++j;
        return j;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i < text.size() && text[i] == '.') {
        const std::size_t end = digitsFrom(i + 1);
        if (end == i + 1)
            return false;
        i = end;
    } else {
        const std::size_t end = digitsFrom(i);
        if (end == i)
            return false;
        i = end;
        if (i < text.size() && text[i] == '.')
            i = digitsFrom(i + 1);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        const std::size_t end = digitsFrom(i);
        if (end == i)
            return false;
        i = end;
    }
    return i == text.size();
}

// A plain scalar by the core schema; what it cannot hold (infinities, huge integers) stays text.
ordered_json coreScalar(const std::string& text) {
    if (text == "null" || text == "Null" || text == "NULL" || text == "~" || text.empty())
        return nullptr;
    if (text == "true" || text == "True" || text == "TRUE")
        return true;
    if (text == "false" || text == "False" || text == "FALSE")
        return false;
    if (auto integer = integerOf(text))
        return *integer;
    if (isCoreFloat(text)) {
        bool ok = false;
        // Locale-independent, unlike strtod once the application has set the user's locale.
        const double value = QByteArray::fromStdString(text).toDouble(&ok);
        if (ok && std::isfinite(value))
            return value;
    }
    return text;
}

class YamlReader {
public:
    explicit YamlReader(std::size_t textSize)
        : m_nodesLeft(kExtraNodes + static_cast<std::int64_t>(textSize)),
          m_bytesLeft(kExtraScalarBytes + static_cast<std::int64_t>(textSize)) {}

    ordered_json plain(const YAML::Node& node, int depth) {
        // An anchor may even contain an alias of itself: depth and budget end every such walk.
        if (depth >= kMaxDocumentDepth)
            throw FormatError(QStringLiteral("The YAML document is nested too deeply"));
        if (--m_nodesLeft < 0)
            throw FormatError(QStringLiteral("The YAML document expands too far"));
        switch (node.Type()) {
        case YAML::NodeType::Map: {
            JsonObjectBuilder object;
            for (const auto& entry : node)
                object.set(keyText(entry.first, depth), plain(entry.second, depth + 1));
            return object.take();
        }
        case YAML::NodeType::Sequence: {
            ordered_json list = ordered_json::array();
            for (const auto& element : node)
                list.push_back(plain(element, depth + 1));
            return list;
        }
        case YAML::NodeType::Scalar:
            return scalar(node);
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined:
            return nullptr;
        }
        return nullptr;
    }

private:
    ordered_json scalar(const YAML::Node& node) {
        const std::string& text = node.Scalar();
        m_bytesLeft -= static_cast<std::int64_t>(text.size());
        if (m_bytesLeft < 0)
            throw FormatError(QStringLiteral("The YAML document expands too far"));
        // "?" marks a plain scalar; an explicit core tag other than str resolves the same way.
        const std::string& tag = node.Tag();
        const bool resolve =
            tag == "?" || (tag.rfind(kCoreTagPrefix, 0) == 0 && tag != kCoreTagPrefix + "str");
        return resolve ? coreScalar(text) : ordered_json(text);
    }

    std::string keyText(const YAML::Node& key, int depth) {
        if (key.Type() == YAML::NodeType::Scalar)
            return key.Scalar();
        if (key.Type() != YAML::NodeType::Map && key.Type() != YAML::NodeType::Sequence)
            return {};
        return compactJsonBytes(plain(key, depth + 1));
    }

    std::int64_t m_nodesLeft;
    std::int64_t m_bytesLeft;
};

} // namespace

ordered_json readYamlDocument(const std::string& text) {
    // Not a YAML character; the scanner would take it for the end of the stream.
    if (text.find('\0') != std::string::npos)
        throw FormatError(QStringLiteral("Invalid YAML: a NUL byte in the text"));
    try {
        const YAML::Node root = YAML::Load(text);
        return YamlReader(text.size()).plain(root, 0);
    } catch (const YAML::Exception& e) {
        throw FormatError(QStringLiteral("Invalid YAML: ") + QString::fromStdString(e.what()));
    }
}

} // namespace orvella
