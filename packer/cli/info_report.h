// The fields `sfxpack info` reports, as one list that feeds both the text and the JSON form, so a new
// field is one more entry in that list.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "packer/pe/icon_file.h"
#include "packer/pe/version_resource.h"

namespace sfxpack {

using InfoPairs = std::vector<std::pair<std::string, std::string>>;
// Pairs as they are stored, the same name possibly more than once: a JSON array of [name, text] arrays.
struct InfoPairList {
    InfoPairs pairs;
};
// null, a truth, a count, a text, a list of texts, texts by name, or pairs in stored order.
using InfoValue =
    std::variant<std::monostate, bool, std::uint64_t, std::string, std::vector<std::string>, InfoPairs, InfoPairList>;

struct InfoField {
    std::string key;    // the JSON member
    std::string label;  // the text form's line; empty for a member of the JSON form alone
    InfoValue value;
    std::string textOfNull = "none";  // what a null value means, in the text form's words
};

// "label: value" a line; lists joined by ", ", texts by name as one indented line each.
std::string InfoText(const std::vector<InfoField>& fields);
// One JSON object, the members in the list's order. Every text is escaped as the text form shows it, so the
// output is valid JSON whatever bytes a name holds; texts by name keep the first of each name, as Windows'
// VerQueryValue finds it.
std::string InfoJson(const std::vector<InfoField>& fields);

// Each icon image as "32x32 8-bit", in the group's order.
std::vector<std::string> IconSizes(const std::vector<GroupMember>& icons);
// The two fixed versions, then every stored string in stored order.
InfoPairs VersionPairs(const StoredVersion& version);

}  // namespace sfxpack
