/*
 * Builds the description as an ordered_json tree and can write that tree as YAML text. A small
 * probe document gives the bytes per resource, from which the number of resources for the wanted
 * size follows. Each resource adds its schemas, examples and two paths to objects that begin with
 * the shared components, and the $ref strings tie them together by name. One generator with a
 * fixed seed is passed by reference through the builders, so an added or removed draw changes the
 * text that comes after it. The YAML writer walks the finished tree recursively and chooses a
 * plain, quoted or literal form for each string.
 */
#pragma once

// A large OpenAPI 3 description shaped like the big public ones: resources with list, create, read,
// update and delete operations, shared parameters and responses by $ref, component schemas that refer
// to one another, markdown descriptions over several lines and large response examples. Written as
// minified JSON or as block-style YAML.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace orvella::bench {

namespace openapi_detail {

using nlohmann::ordered_json;

// Deterministic, so that every run reads the same document.
class Random {
public:
    // Returns a value from 0 to bound - 1; bound must not be 0. The shift keeps the top 31 bits of
    // the state, because the low bits of a generator modulo a power of two repeat after short
    // periods.
    std::uint32_t next(std::uint32_t bound) {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(m_state >> 33) % bound;
    }

private:
    std::uint64_t m_state = 0x2545F4914F6CDD1DULL;
};

// Both the random text and the resource names index this table, so a reordered or inserted word
// changes the whole document. The words hold no slash or tilde, which would need escaping in a
// $ref and, for the slash, would split a path.
inline const char* const kWords[] = {
    "repository",   "organization", "the",      "a",          "token",    "request", "returns",
    "list",         "of",           "when",     "access",     "user",     "must",    "have",
    "scope",        "to",           "use",      "this",       "endpoint", "results", "page",
    "pull",         "review",       "branch",   "protection", "settings", "webhook", "events",
    "deliver",      "payload",      "for",      "each",       "commit",   "status",  "check",
    "run",          "suite",        "workflow", "artifact",   "cache",    "secret",  "variable",
    "team",         "member",       "invite",   "billing",    "usage",    "limit",   "authenticated",
    "fine-grained", "permission",   "read",     "write",      "admin",    "public",  "private"};

// Makes one draw per word, repeats allowed, and puts no space at either end. A count of 0 gives an
// empty text and leaves the generator as it was.
inline std::string words(Random& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += kWords[random.next(std::size(kWords))];
    }
    return text;
}

// Markdown over several lines: paragraphs, a list, a link, inline code, a note.
inline std::string description(Random& random, int paragraphs) {
    // The text starts with a word and ends without a newline. One paragraph with neither list nor
    // note stays on a single line, which appendScalar writes plain; the others hold newlines and
    // become literal blocks with the "|-" header.
    std::string text;
    for (int p = 0; p < paragraphs; ++p) {
        if (p > 0)
            text += "\n\n";
        // One word and then 20 to 49 more, so a paragraph's first sentence has 21 to 50 words.
        text += words(random, 1) + ' ' + words(random, 20 + int(random.next(30))) + '.';
        if (random.next(3) == 0)
            text += " See \"[" + words(random, 3) + "](https://docs.example.com/rest/" + words(random, 1) +
                    ").\"";
        if (random.next(4) == 0)
            text += "\n\n- `" + words(random, 1) + "`: " + words(random, 8) + "\n- `" + words(random, 1) +
                    "`: " + words(random, 6);
    }
    if (random.next(3) == 0)
        text += "\n\n> [!NOTE]\n> " + words(random, 12) + ".";
    return text;
}

// Gives a JSON pointer into the same document, such as "#/components/schemas/simple-user". Nothing
// is escaped or looked up: the caller must pass a name that ends up under that section.
inline std::string ref(std::string_view section, std::string_view name) {
    return "#/components/" + std::string(section) + "/" + std::string(name);
}

inline ordered_json refTo(std::string_view section, std::string_view name) {
    // The braces decide the JSON type here and below: nlohmann makes an object of a list whose
    // elements are all two-item lists starting with a string, and an array of other lists. The
    // inner pair is thus the member and the outer braces the object.
    return {{"$ref", ref(section, name)}};
}

// The word repeats every 56 resources, and the number keeps the name unique: 0 gives
// "repository-0" and 56 gives "repository-56". Schemas, examples, paths and operation ids are all
// named with it.
inline std::string resourceName(int r) {
    return std::string(kWords[std::size_t(r) % std::size(kWords)]) + "-" + std::to_string(r);
}

inline ordered_json simpleUserSchema() {
    ordered_json properties = ordered_json::object();
    for (const char* name : {"login", "node_id", "avatar_url", "url", "html_url", "type"})
        properties[name] = {{"type", "string"}};
    properties["id"] = {{"type", "integer"}, {"format", "int64"}};
    properties["site_admin"] = {{"type", "boolean"}};
    return {{"title", "Simple User"},
            {"description", "A user of the service."},
            {"type", "object"},
            {"properties", properties},
            {"required", {"login", "id", "url", "type"}}};
}

// Fills the same eight fields that simpleUserSchema() declares; the two lists are kept in step by
// hand.
inline ordered_json userExample(Random& random, int id) {
    const std::string login = words(random, 1) + std::to_string(id);
    return {{"login", login},
            {"id", id},
            {"node_id", "MDQ6VXNlcj" + std::to_string(id * 7919)},
            {"avatar_url", "https://avatars.example.com/u/" + std::to_string(id) + "?v=4"},
            {"url", "https://api.example.com/users/" + login},
            {"html_url", "https://example.com/" + login},
            {"type", "User"},
            {"site_admin", false}};
}

inline ordered_json resourceSchema(Random& random, int r) {
    ordered_json properties = ordered_json::object();
    properties["id"] = {{"description", "Unique identifier."}, {"type", "integer"}, {"format", "int64"}};
    properties["node_id"] = {{"type", "string"}, {"example", "MDEwOlJlcG9zaXRvcnkxMjk2MjY5"}};
    properties["name"] = {{"description", description(random, 1)}, {"type", "string"}};
    properties["url"] = {{"type", "string"}, {"format", "uri"}};
    properties["owner"] = refTo("schemas", "simple-user");
    properties["description"] = {{"type", "string"}, {"nullable", true}};
    properties["private"] = {
        {"description", "Whether it is private."}, {"type", "boolean"}, {"default", false}};
    properties["state"] = {{"type", "string"}, {"enum", {"open", "closed", "all"}}};
    properties["created_at"] = {{"type", "string"}, {"format", "date-time"}};
    properties["topics"] = {{"type", "array"}, {"items", {{"type", "string"}}}};
    properties["score"] = {{"type", "number"}};
    properties["stats"] = {{"type", "object"},
                           {"properties",
                            {{"total", {{"type", "integer"}}},
                             {"additions", {{"type", "integer"}}},
                             {"deletions", {{"type", "integer"}}}}}};
    // Zero to nine further fields. The counter in the key keeps them apart even when the same word
    // is drawn twice: a draw of 3 gives the suffixes _3, _2 and _1.
    for (int extra = int(random.next(10)); extra > 0; --extra)
        properties[words(random, 1) + "_" + std::to_string(extra)] = {{"description", description(random, 1)},
                                                                      {"type", "string"}};
    // Points at the summary of the resource before, which addResource has already added; resource
    // 0 has none before it. A summary holds no $ref, so the chain ends there. The reference sits
    // inside allOf because OpenAPI 3.0 ignores members placed beside a $ref, which would lose
    // "nullable".
    if (r > 0)
        properties["parent"] = {{"nullable", true},
                                {"allOf", {refTo("schemas", resourceName(r - 1) + "-summary")}}};
    return {{"title", resourceName(r)},
            {"description", description(random, 2)},
            {"type", "object"},
            {"properties", properties},
            {"required", {"id", "node_id", "name", "url"}}};
}

inline ordered_json summarySchema(int r) {
    return {{"title", resourceName(r) + " summary"},
            {"type", "object"},
            {"properties",
             {{"id", {{"type", "integer"}}}, {"name", {{"type", "string"}}}, {"url", {{"type", "string"}}}}}};
}

inline ordered_json resourceExample(Random& random, int r, int id) {
    ordered_json topics = ordered_json::array();
    for (int t = int(random.next(6)); t > 0; --t)
        topics.push_back(words(random, 1));
    // Follows the fixed fields of resourceSchema(). The schema's "parent" and its randomly named
    // extra fields are left out, and the x_ links added below are not in the schema.
    ordered_json value = {
        {"id", id},
        {"node_id", "MDEwOlJlcG9zaXRvcnk" + std::to_string(id * 31)},
        {"name", words(random, 2)},
        {"url", "https://api.example.com/" + resourceName(r) + "/" + std::to_string(id)},
        {"owner", userExample(random, id % 977)},
        {"description", random.next(4) == 0 ? ordered_json() : ordered_json(words(random, 14))},
        {"private", random.next(2) == 0},
        {"state", "open"},
        {"created_at", "2011-01-26T19:01:12Z"},
        {"topics", topics},
        {"score", double(random.next(1000)) / 8.0},
        {"stats", {{"total", 104}, {"additions", 137}, {"deletions", 33}}}};
    // A word drawn twice yields the same key and overwrites the earlier link, so an example can
    // have fewer than six of them.
    for (int i = 0; i < 6; ++i)
        value[std::string("x_") + kWords[random.next(std::size(kWords))] + "_url"] =
            "https://api.example.com/" + resourceName(r) + "/" + std::to_string(id) + "/" + words(random, 1) +
            "{/number}";
    return value;
}

// A null `examples`, which callers pass as nullptr, leaves the member out instead of writing
// "examples": null.
inline ordered_json jsonContent(ordered_json schema, ordered_json examples) {
    ordered_json media = {{"schema", std::move(schema)}};
    if (!examples.is_null())
        media["examples"] = std::move(examples);
    return {{"application/json", std::move(media)}};
}

inline ordered_json operation(Random& random, int r, const std::string& verb, const std::string& tag) {
    const std::string name = resourceName(r);
    return {{"summary", verb + " " + words(random, 2 + int(random.next(3)))},
            {"description", description(random, 1 + int(random.next(3)))},
            {"tags", {tag}},
            {"operationId", tag + "/" + verb + "-" + name},
            {"externalDocs",
             {{"description", "API method documentation"},
              {"url", "https://docs.example.com/rest/" + tag + "#" + verb + "-" + name}}},
            {"x-example-meta", {{"enabledForApps", random.next(2) == 0}, {"category", tag}}}};
}

// Adds one resource in full: two schemas, two examples, a collection path with get and post, and
// an item path with get, patch and delete. The components come first, then the operations that
// refer to them by the same name.
inline void addResource(Random& random, ordered_json& paths, ordered_json& components, int r) {
    const std::string name = resourceName(r);
    // Seven neighbouring resources share a tag: 0 to 6 get "repository", 7 to 13 "organization".
    // After 56 tags, at resource 392, the words start over.
    const std::string tag = kWords[std::size_t(r / 7) % std::size(kWords)];
    components["schemas"][name] = resourceSchema(random, r);
    components["schemas"][name + "-summary"] = summarySchema(r);
    ordered_json list = ordered_json::array();
    // Ten ids are set aside per resource and three used, so resource 2 has the items 20, 21 and
    // 22. The first also serves as the example of a single resource.
    for (int i = 0; i < 3; ++i)
        list.push_back(resourceExample(random, r, r * 10 + i));
    components["examples"][name] = {{"value", list[0]}};
    components["examples"][name + "-items"] = {{"value", list}};

    const std::string collection = "/orgs/{org}/" + name;
    ordered_json get = operation(random, r, "list", tag);
    get["parameters"] = {
        refTo("parameters", "org"),
        refTo("parameters", "per-page"),
        refTo("parameters", "page"),
        {{"name", "sort"},
         {"description", description(random, 1)},
         {"in", "query"},
         {"required", false},
         {"schema", {{"type", "string"}, {"enum", {"created", "updated"}}, {"default", "created"}}}}};
    get["responses"] = {{"200",
                         {{"description", "Response"},
                          {"content", jsonContent({{"type", "array"}, {"items", refTo("schemas", name)}},
                                                  {{"default", refTo("examples", name + "-items")}})},
                          {"headers", {{"Link", refTo("headers", "link")}}}}},
                        {"404", refTo("responses", "not_found")}};
    ordered_json create = operation(random, r, "create", tag);
    create["parameters"] = {refTo("parameters", "org")};
    create["requestBody"] = {
        {"required", true},
        {"content",
         jsonContent({{"type", "object"},
                      {"properties",
                       {{"name", {{"type", "string"}, {"description", description(random, 1)}}},
                        {"description", {{"type", "string"}}},
                        {"private", {{"type", "boolean"}, {"default", false}}},
                        {"topics", {{"type", "array"}, {"items", {{"type", "string"}}}}}}},
                      {"required", {"name"}}},
                     {{"default", {{"value", {{"name", words(random, 2)}, {"private", true}}}}}})}};
    create["responses"] = {
        {"201",
         {{"description", "Response"},
          {"content", jsonContent(refTo("schemas", name), {{"default", refTo("examples", name)}})}}},
        {"422", refTo("responses", "validation_failed")}};
    paths[collection] = {{"get", get}, {"post", create}};

    ordered_json item = ordered_json::object();
    // The name must match the {resource_id} placeholder in the item path below, just as the shared
    // "org" parameter matches {org}.
    const ordered_json idParameter = {{"name", "resource_id"},
                                      {"description", "The unique identifier of the " + name + "."},
                                      {"in", "path"},
                                      {"required", true},
                                      {"schema", {{"type", "integer"}}}};
    for (const char* verb : {"get", "patch", "delete"}) {
        ordered_json op = operation(random, r, verb, tag);
        op["parameters"] = {refTo("parameters", "org"), idParameter};
        // Of the three item operations only patch sends a body; it takes the short summary schema
        // and carries no example.
        if (std::string_view(verb) == "patch")
            op["requestBody"] = {{"content", jsonContent(refTo("schemas", name + "-summary"), nullptr)}};
        op["responses"] = {
            {"200",
             {{"description", "Response"},
              {"content", jsonContent(refTo("schemas", name), {{"default", refTo("examples", name)}})}}},
            {"403", refTo("responses", "forbidden")},
            {"404", refTo("responses", "not_found")}};
        item[verb] = op;
    }
    paths[collection + "/{resource_id}"] = item;
}

// Holds the fixed targets of the references made elsewhere, so renaming a key here leaves those
// references without a target. A key such as "per-page" is only the name used in a $ref; the query
// parameter itself is called "per_page".
inline ordered_json sharedComponents() {
    const ordered_json basicError = {{"title", "Basic Error"},
                                     {"type", "object"},
                                     {"properties",
                                      {{"message", {{"type", "string"}}},
                                       {"documentation_url", {{"type", "string"}}},
                                       {"status", {{"type", "string"}}}}}};
    ordered_json responses = ordered_json::object();
    for (const char* name : {"not_found", "forbidden", "validation_failed"})
        responses[name] = {{"description", std::string("Error: ") + name},
                           {"content", jsonContent(refTo("schemas", "basic-error"), nullptr)}};
    return {{"schemas", {{"simple-user", simpleUserSchema()}, {"basic-error", basicError}}},
            {"parameters",
             {{"org",
               {{"name", "org"},
                {"description", "The organization name. The name is not case sensitive."},
                {"in", "path"},
                {"required", true},
                {"schema", {{"type", "string"}}}}},
              {"per-page",
               {{"name", "per_page"},
                {"description", "The number of results per page (max 100)."},
                {"in", "query"},
                {"schema", {{"type", "integer"}, {"default", 30}}}}},
              {"page",
               {{"name", "page"},
                {"description", "The page number of the results to fetch."},
                {"in", "query"},
                {"schema", {{"type", "integer"}, {"default", 1}}}}}}},
            {"responses", responses},
            {"headers",
             {{"link",
               {{"example", "<https://api.example.com/x?page=2>; rel=\"next\""},
                {"schema", {{"type", "string"}}}}}}},
            {"examples", ordered_json::object()},
            {"securitySchemes", {{"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}}};
}

inline ordered_json document(int resources) {
    // A fresh generator per call, and nothing drawn depends on `resources`: a longer document
    // begins with the same resources as a shorter one.
    Random random;
    ordered_json paths = ordered_json::object();
    ordered_json components = sharedComponents();
    for (int r = 0; r < resources; ++r)
        addResource(random, paths, components, r);
    return {{"openapi", "3.0.3"},
            {"info",
             {{"version", "1.1.4"},
              {"title", "Example REST API"},
              {"description", "Large description for import measurements."},
              {"license", {{"name", "MIT"}, {"url", "https://spdx.org/licenses/MIT"}}}}},
            {"servers", {{{"url", "https://api.example.com"}}}},
            {"security", {{{"bearer", ordered_json::array()}}}},
            {"tags", ordered_json::array()},
            {"paths", std::move(paths)},
            {"components", std::move(components)}};
}

// Whether a text can stand as a plain scalar and still read as the same text under YAML 1.1 and 1.2.
inline bool plainSafe(const std::string& text) {
    // An empty plain scalar reads as null, outer spaces would be trimmed, and a final colon would
    // turn the text into a key.
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.back() == ':')
        return false;
    // These characters begin YAML syntax or, like the digits, sign and dot, may begin a number or
    // date. The status key 200 is therefore quoted and stays a string. Brackets and commas further
    // inside the text are harmless, but only because the output is in block style.
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`+.~<0123456789").find(text.front()) != std::string_view::npos)
        return false;
    // Inside a plain scalar, colon and space would start a mapping value, and space and hash a
    // comment.
    if (text.find(": ") != std::string::npos || text.find(" #") != std::string::npos)
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    std::string lower;
    for (char c : text)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    // Compared in lower case, so "No" and "TRUE" are refused too. YAML 1.1 reads several of these
    // as booleans, and "null" is null in both versions.
    for (const char* word : {"true", "false", "yes", "no", "on", "off", "y", "n", "null"})
        if (lower == word)
            return false;
    return true;
}

// A multi-line text that a literal block keeps unchanged.
inline bool literalSafe(const std::string& text) {
    // A block's indentation is taken from its first line with text, so a leading space there would
    // be counted as indentation. A text without a newline has no use for a block. The newline
    // found also means front() has a character to read.
    if (text.find('\n') == std::string::npos || text.front() == ' ' || text.front() == '\n')
        return false;
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // Empty lines may stand, but a line of spaces alone sends the whole text to the quoted
        // form.
        if (!line.empty() && line.find_first_not_of(' ') == std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

// Writes the value without a final newline, which the caller adds. `indent` is the column for the
// lines of a literal block and must be deeper than the parent key.
inline void appendScalar(std::string& out, const ordered_json& value, int indent) {
    if (!value.is_string()) {
        out += value.dump();
        return;
    }
    const std::string& text = value.get_ref<const std::string&>();
    if (plainSafe(text)) {
        out += text;
        return;
    }
    if (!literalSafe(text)) {
        // A JSON string also serves as a double-quoted YAML scalar. "Error: not_found" comes here:
        // its colon and space rule out the plain form, and it has no newline for a block.
        out += value.dump();
        return;
    }
    // Leaves out the newlines at the end, which the block header expresses. At least one character
    // remains, because literalSafe() refuses a text that starts with a newline.
    std::size_t body = text.size();
    while (body > 0 && text[body - 1] == '\n')
        --body;
    const std::size_t trailing = text.size() - body;
    // "|-" drops the final newline, "|" keeps one and "|+" keeps all of them.
    out += trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
    std::size_t start = 0;
    while (start <= body) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos || end > body)
            end = body;
        out += '\n';
        // An empty line gets no indentation, so the output has no trailing spaces.
        if (end > start)
            out.append(std::size_t(indent), ' ').append(text, start, end - start);
        start = end + 1;
    }
    // Starts at 1 because the caller's newline is the last one. For "a\nb\n\n\n" the count is 3:
    // two are written here and one by the caller.
    for (std::size_t i = 1; i < trailing; ++i)
        out += '\n';
}

inline void appendKey(std::string& out, const std::string& key) {
    // A key has to stay on one line, so the choice is only between plain and JSON-quoted, without
    // the literal block that values may use.
    out += plainSafe(key) ? key : ordered_json(key).dump();
    out += ':';
}

inline bool isEmptyContainer(const ordered_json& value) {
    return value.is_structured() && value.empty();
}

// Declared ahead because it and appendAfterIndicator() call each other, once for each level of
// nesting.
inline void appendBlock(std::string& out, const ordered_json& value, int indent, bool firstInline);

// What follows "key:" or "- " on its line, and the lines of a nested collection.
inline void appendAfterIndicator(std::string& out, const ordered_json& value, int indent, bool inSequence) {
    // Block style cannot express an empty collection, so the flow forms stand in. Every branch
    // here ends the output with a newline, so the next entry can start at its own indentation.
    if (isEmptyContainer(value)) {
        out += value.is_object() ? " {}\n" : " []\n";
    } else if (!value.is_structured()) {
        out += ' ';
        appendScalar(out, value, indent + 2);
        out += '\n';
    } else if (inSequence && value.is_object()) {
        // The object's first key shares the line with the dash. "- " is two characters wide, so
        // the further keys at indent + 2 line up with the first.
        out += ' ';
        appendBlock(out, value, indent + 2, true);
    } else {
        out += '\n';
        appendBlock(out, value, indent + 2, false);
    }
}

// Expects a non-empty object or array, as an empty one writes nothing. With `firstInline` the
// first entry goes without indentation because its line has already begun. An object {a: 1, b: 2}
// in a sequence at indent 4 becomes "    - a: 1" and then "b: 2" behind six spaces.
inline void appendBlock(std::string& out, const ordered_json& value, int indent, bool firstInline) {
    bool first = true;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (!(first && firstInline))
                out.append(std::size_t(indent), ' ');
            first = false;
            appendKey(out, key);
            appendAfterIndicator(out, member, indent, false);
        }
        return;
    }
    for (const ordered_json& element : value) {
        if (!(first && firstInline))
            out.append(std::size_t(indent), ' ');
        first = false;
        out += '-';
        appendAfterIndicator(out, element, indent, true);
    }
}

} // namespace openapi_detail

// A description of about `targetBytes` of minified JSON.
inline nlohmann::ordered_json openApiDescription(std::size_t targetBytes) {
    constexpr int kProbe = 40;
    const std::size_t probeBytes = openapi_detail::document(kProbe).dump().size();
    // Scales the probe linearly and rounds down: if 40 resources took 800000 bytes, a target of
    // 8000000 would give 400. The size is approximate, since resources vary in length and the
    // probe includes the shared part. At least one resource is made, even for a target of 0.
    const int resources = std::max(1, int(double(targetBytes) / double(probeBytes) * kProbe));
    return openapi_detail::document(resources);
}

// The document in block-style YAML, descriptions over several lines as literal blocks.
inline std::string blockYaml(const nlohmann::ordered_json& document) {
    std::string out;
    openapi_detail::appendBlock(out, document, 0, false);
    return out;
}

} // namespace orvella::bench
