#include "models/document_json.h"

#include "models/json_text.h"

#include <vector>

namespace orvella {

using nlohmann::ordered_json;

namespace {

// Below this many members a scan is cheaper than a hash index.
constexpr std::size_t kIndexFrom = 16;

// Receives the parser's events and assembles the document; objects through JsonObjectBuilder, so that
// no member is found by a scan of all the others.
class DocumentBuilder {
public:
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(number_integer_t value) { return add(value); }
    bool number_unsigned(number_unsigned_t value) { return add(value); }
    bool number_float(number_float_t value, const string_t&) { return add(value); }
    bool string(string_t& value) { return add(std::move(value)); }
    bool binary(binary_t& value) { return add(ordered_json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(true); }
    bool key(string_t& value) {
        m_open.back().key = std::move(value);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        throw FormatError(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(error.what()));
    }

    ordered_json take() { return std::move(m_root); }

private:
    struct Open {
        bool isObject = false;
        JsonObjectBuilder object;
        ordered_json array;
        std::string key;
    };

    bool open(bool isObject) {
        if (m_open.size() >= std::size_t(kMaxDocumentDepth))
            throw DocumentTooDeepError(QStringLiteral("The document is nested too deeply"));
        Open& opened = m_open.emplace_back();
        opened.isObject = isObject;
        if (!isObject)
            opened.array = ordered_json::array();
        return true;
    }

    bool close() {
        Open closed = std::move(m_open.back());
        m_open.pop_back();
        return add(closed.isObject ? closed.object.take() : std::move(closed.array));
    }

    bool add(ordered_json value) {
        if (m_open.empty())
            m_root = std::move(value);
        else if (Open& parent = m_open.back(); parent.isObject)
            parent.object.set(std::move(parent.key), std::move(value));
        else
            parent.array.get_ref<ordered_json::array_t&>().push_back(std::move(value));
        return true;
    }

    std::vector<Open> m_open;
    ordered_json m_root;
};

} // namespace

ordered_json parseBoundedJson(std::string_view text) {
    // The parser takes a NUL byte for the end of the input; it is no JSON character anywhere.
    if (text.find('\0') != std::string_view::npos)
        throw FormatError(QStringLiteral("Invalid JSON: a NUL byte in the text"));
    DocumentBuilder builder;
    ordered_json::sax_parse(text.begin(), text.end(), &builder);
    return builder.take();
}

void JsonObjectBuilder::set(std::string key, ordered_json value) {
    auto& members = m_object.get_ref<ordered_json::object_t&>();
    if (m_positions.empty()) {
        for (auto& member : members) {
            if (member.first == key) {
                member.second = std::move(value);
                return;
            }
        }
        if (members.size() + 1 >= kIndexFrom) {
            for (std::size_t i = 0; i < members.size(); ++i)
                m_positions.emplace((members.begin() + std::ptrdiff_t(i))->first, i);
            m_positions.emplace(key, members.size());
        }
    } else {
        const auto [at, added] = m_positions.emplace(key, members.size());
        if (!added) {
            (members.begin() + std::ptrdiff_t(at->second))->second = std::move(value);
            return;
        }
    }
    members.emplace_back(std::move(key), std::move(value));
}

const ordered_json* MemberLookup::find(const ordered_json* object, std::string_view key) {
    if (object == nullptr || !object->is_object())
        return nullptr;
    const auto& members = object->get_ref<const ordered_json::object_t&>();
    if (members.size() < kIndexFrom) {
        for (const auto& member : members) {
            if (member.first == key)
                return &member.second;
        }
        return nullptr;
    }
    auto [index, made] = m_indexes.try_emplace(object);
    if (made) {
        // The first of equal names, as find on the object would give.
        for (const auto& member : members)
            index->second.try_emplace(member.first, &member.second);
    }
    const auto found = index->second.find(key);
    return found == index->second.end() ? nullptr : found->second;
}

const ordered_json* memberOf(const ordered_json* object, const char* key) {
    if (object == nullptr || !object->is_object())
        return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

QString stringOr(const ordered_json* value, const QString& fallback) {
    return value != nullptr && value->is_string() ? fromJsonString(value->get<std::string>()) : fallback;
}

} // namespace orvella
