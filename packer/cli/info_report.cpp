#include "packer/cli/info_report.h"

#include <cstdio>
#include <set>

#include "packer/io/utf8.h"

namespace sfxpack {

namespace {

// `text` as the text form shows it (bytes that are not UTF-8 as \xNN), as a JSON string.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    // The bytes are taken as unsigned so that those from 0x80 up are not negative and mistaken for
    // control characters; they go out unchanged as UTF-8. A backslash that Printable wrote is
    // doubled here, so \xNN reads \\xNN in the JSON source.
    for (unsigned char c : Printable(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct JsonOf {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(std::uint64_t value) const { return std::to_string(value); }
    std::string operator()(const std::string& value) const { return JsonString(value); }
    std::string operator()(const std::vector<std::string>& values) const
    {
        std::string out = "[";
        for (std::size_t i = 0; i < values.size(); ++i)
            out += (i ? ", " : "") + JsonString(values[i]);
        return out + "]";
    }
    std::string operator()(const InfoPairs& pairs) const
    {
        std::string out = "{";
        // The set decides both which pair is written and where commas go. For the names a, b, a:
        // the first a makes the size 1 and gets no comma, b makes it 2 and gets one, and the
        // second a is not inserted and writes nothing.
        std::set<std::string> named;
        for (const auto& [name, value] : pairs)
            if (named.insert(name).second)
                out += (named.size() > 1 ? ", " : "") + JsonString(name) + ": " + JsonString(value);
        return out + "}";
    }
    std::string operator()(const InfoPairList& list) const
    {
        std::string out = "[";
        for (std::size_t i = 0; i < list.pairs.size(); ++i)
            out += (i ? ", [" : "[") + JsonString(list.pairs[i].first) + ", " + JsonString(list.pairs[i].second) + "]";
        return out + "]";
    }
};

struct TextOf {
    // InfoText replaces null with textOfNull before it visits, but std::visit still needs this
    // overload to compile.
    std::string operator()(std::monostate) const { return "none"; }
    std::string operator()(bool value) const { return value ? "yes" : "no"; }
    std::string operator()(std::uint64_t value) const { return std::to_string(value); }
    std::string operator()(const std::string& value) const { return Printable(value); }
    std::string operator()(const std::vector<std::string>& values) const
    {
        if (values.empty())
            return "none";
        std::string out;
        for (std::size_t i = 0; i < values.size(); ++i)
            out += (i ? ", " : "") + Printable(values[i]);
        return out;
    }
    std::string operator()(const InfoPairs& pairs) const
    {
        if (pairs.empty())
            return "none";
        // Each pair starts with a line break, and InfoText relies on that to tell an indented
        // block from a value on the label's own line.
        std::string out;
        for (const auto& [name, value] : pairs)
            out += "\n  " + Printable(name) + ": " + Printable(value);
        return out;
    }
    std::string operator()(const InfoPairList& list) const { return (*this)(list.pairs); }
};

}  // namespace

std::string InfoText(const std::vector<InfoField>& fields)
{
    std::string out;
    for (const InfoField& field : fields) {
        // An empty label marks a field for JSON alone, such as version_strings.
        if (field.label.empty())
            continue;
        std::string shown = std::holds_alternative<std::monostate>(field.value) ? field.textOfNull
                                                                                 : std::visit(TextOf{}, field.value);
        // A block follows the colon directly, so no blank is left at the end of the label's line.
        out += field.label + (shown.starts_with("\n") ? ":" : ": ") + shown + "\n";
    }
    return out;
}

// Keys are not checked for repeats, so the list must give each key once. Fields without a label
// are written too, and an empty list still yields a valid, empty object.
std::string InfoJson(const std::vector<InfoField>& fields)
{
    std::string out = "{\n";
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += "  " + JsonString(fields[i].key) + ": " + std::visit(JsonOf{}, fields[i].value) +
               (i + 1 < fields.size() ? ",\n" : "\n");
    return out + "}\n";
}

std::vector<std::string> IconSizes(const std::vector<GroupMember>& icons)
{
    std::vector<std::string> sizes;
    for (const GroupMember& icon : icons)
        sizes.push_back(std::to_string(icon.width) + "x" + std::to_string(icon.height) + " " +
                        std::to_string(icon.bitCount) + "-bit");
    return sizes;
}

InfoPairs VersionPairs(const StoredVersion& version)
{
    InfoPairs pairs = {{"fixed FileVersion", version.fileVersion}, {"fixed ProductVersion", version.productVersion}};
    pairs.insert(pairs.end(), version.strings.begin(), version.strings.end());
    return pairs;
}

}  // namespace sfxpack
