// sfxpack info's two forms from one list of fields: the text for people, one JSON object for scripts.
#include <gtest/gtest.h>

#include "packer/cli/info_report.h"
#include "packer/io/utf8.h"

namespace sfxpack {
namespace {

TEST(InfoReport, Json_IsOneObjectInTheListsOrderWhateverBytesATextHolds)
{
    std::string json = InfoJson({
        {"name", "Name", std::string("a\"b\\c\x01\xff")},
        {"count", "Count", std::uint64_t{3}},
        {"signed", "Signed", false},
        {"level", "Level", std::monostate{}},
    });
    EXPECT_EQ(json, "{\n"
                    "  \"name\": \"a\\\"b\\\\c\\\\x01\\\\xff\",\n"
                    "  \"count\": 3,\n"
                    "  \"signed\": false,\n"
                    "  \"level\": null\n"
                    "}\n")
        << "texts are escaped as the text form shows them, then as JSON";
}

TEST(InfoReport, TextsByName_KeepTheFirstOfEachNameInJsonAndAllAsStoredInTheList)
{
    InfoPairs pairs = {{"ProductName", "First"}, {"CompanyName", "Co"}, {"ProductName", "Second"}};
    std::string json = InfoJson({{"version", "Version", pairs}, {"stored", "", InfoPairList{pairs}}});
    EXPECT_NE(json.find("\"version\": {\"ProductName\": \"First\", \"CompanyName\": \"Co\"}"), std::string::npos)
        << "VerQueryValue finds the first of a name: " << json;
    EXPECT_NE(json.find("\"stored\": [[\"ProductName\", \"First\"], [\"CompanyName\", \"Co\"], "
                        "[\"ProductName\", \"Second\"]]"),
              std::string::npos)
        << json;
}

TEST(InfoReport, Text_SaysWhatNullMeansAndLeavesOutWhatIsForJsonAlone)
{
    std::string text = InfoText({
        {"tolerated", "Longest %TEMP%", std::monostate{}, "any (no setup.exe)"},
        {"icons", "Icons", std::vector<std::string>{}},
        {"stored", "", InfoPairList{{{"a", "b"}}}},
        {"version", "Version", InfoPairs{{"ProductName", "P\n"}}},
    });
    EXPECT_EQ(text, "Longest %TEMP%: any (no setup.exe)\n"
                    "Icons: none\n"
                    "Version:\n  ProductName: P\\n\n");
}

TEST(InfoReport, IconsAndVersion_InTheGroupsAndTheResourcesOwnOrder)
{
    EXPECT_EQ(IconSizes({{1, 256, 256, 32}, {2, 16, 16, 4}}),
              (std::vector<std::string>{"256x256 32-bit", "16x16 4-bit"}));
    StoredVersion version{"1.2.3.4", "5.6.0.0", {{"ProductName", "P"}, {"CompanyName", "C"}, {"ProductName", "Q"}}};
    EXPECT_EQ(VersionPairs(version), (InfoPairs{{"fixed FileVersion", "1.2.3.4"},
                                                {"fixed ProductVersion", "5.6.0.0"},
                                                {"ProductName", "P"},
                                                {"CompanyName", "C"},
                                                {"ProductName", "Q"}}))
        << "the fixed versions first, then every string as stored, a name that comes twice included";
}

}  // namespace

// The fields of `sfxpack info` in the text and the JSON form: one escaping for both, so that a name from a
// bundle shows alike in both and the JSON is valid whatever bytes the name holds.

namespace {

// The JSON form of one text field: the member's value, as written between its quotes.
std::string JsonValue(const std::string& text)
{
    std::string json = InfoJson({{"name", "Name", text}});
    std::string start = "{\n  \"name\": \"";
    std::string end = "\"\n}\n";
    if (!json.starts_with(start) || !json.ends_with(end))
        return "unexpected form: " + json;
    return json.substr(start.size(), json.size() - start.size() - end.size());
}

std::string Json(const std::string& escaped)
{
    std::string json;
    for (char c : escaped)
        json += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
    return json;
}

}  // namespace

TEST(InfoJson, EveryControlCharacter_IsWrittenAsTheTextFormShowsIt)
{
    std::vector<std::string> controls;
    for (int byte = 0; byte < 0x20; ++byte)
        controls.push_back(std::string(1, static_cast<char>(byte)));
    controls.push_back("\x7F");
    for (char32_t point = 0x80; point < 0xA0; ++point)
        controls.push_back(EncodeUtf8(std::u32string(1, point)));
    for (const std::string& control : controls) {
        std::string name = "setup" + control + ".exe";
        std::string shown = Printable(name);
        ASSERT_NE(shown, name) << "the text form keeps a control character as it is";
        std::string value = JsonValue(name);
        EXPECT_EQ(value, Json(shown)) << "the JSON form of " << shown;
        for (unsigned char c : value)
            EXPECT_TRUE(c >= 0x20 && c != 0x7F) << shown << ": a raw control byte in a JSON string";
        EXPECT_EQ(InfoText({{"name", "Name", name}}), "Name: " + shown + "\n");
    }
}

TEST(InfoJson, QuotesBackslashesAndBytesThatAreNotUtf8_StayValidJson)
{
    EXPECT_EQ(JsonValue("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(JsonValue("caf\xE9"), "caf\\\\xe9") << "a byte that is not UTF-8 is shown as \\xe9";
    EXPECT_EQ(JsonValue("表 😀"), "表 😀") << "other characters stay as they are";
}

}  // namespace sfxpack
