// Whether Windows' installer detection would demand elevation for a bundle made without a manifest.
#include <gtest/gtest.h>

#include "packer/pe/installer_detection.h"

namespace sfxpack {
namespace {

using Texts = std::vector<std::pair<std::string, std::string>>;

// Feeds output paths and version texts to InstallerDetectionWarning and compares the answer with a
// fragment of the expected message. A null fragment means that no warning may come; otherwise the
// warning must also carry the output path as its subject.
struct DetectionCase {
    const char* what;
    std::string output;
    Texts texts;
    const char* expected;  // a part of the warning, or nullptr for none
};

TEST(InstallerDetection, Words_InTheFileNameOrAVersionTextAreFoundWithoutRegardToCase)
{
    // The closing quote in a fragment matters: INSTALL.exe holds both words, and a message naming
    // "instal" would not match "install" with its quote. "Patch" warns as a file name but not as
    // LegalCopyright, so the field decides, not the word alone.
    for (const DetectionCase& c : {
             DetectionCase{"a plain name", "out/bundle.exe", {}, nullptr},
             DetectionCase{"setup in the file name", "out/MySetup.exe", {}, "its file name holds \"setup\""},
             DetectionCase{"the folder is not the name", "setup/bundle.exe", {}, nullptr},
             DetectionCase{"another language's word", "out/instalador.exe", {}, "holds \"instal\""},
             DetectionCase{"install before instal", "out/INSTALL.exe", {}, "holds \"install\""},
             DetectionCase{"a version text",
                           "out/a.exe",
                           {{"FileDescription", "Product Updater"}},
                           "its FileDescription holds \"update\""},
             DetectionCase{"the copyright is not looked at", "out/a.exe", {{"LegalCopyright", "Patch Ltd"}}, nullptr},
             DetectionCase{"the file name is named first",
                           "out/patch.exe",
                           {{"ProductName", "Setup"}},
                           "its file name holds \"patch\""},
         }) {
        std::optional<Finding<DetectionWarning>> warning = InstallerDetectionWarning(c.output, c.texts);
        if (!c.expected) {
            // The message is streamed only when the expectation fails, that is, when there is a
            // warning to dereference.
            EXPECT_FALSE(warning) << c.what << ": " << warning->message;
            continue;
        }
        ASSERT_TRUE(warning) << c.what;
        EXPECT_EQ(warning->subject, c.output) << c.what;
        EXPECT_NE(warning->message.find(c.expected), std::string::npos) << c.what << ": " << warning->message;
    }
}

}  // namespace
}  // namespace sfxpack
