// sfxpack info's two forms from one list of fields: the text for people, one JSON object for scripts.
#include <gtest/gtest.h>

#include "packer/cli/info_report.h"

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
}  // namespace sfxpack
