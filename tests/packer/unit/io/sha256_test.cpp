// SHA-256 against the standard's test vectors.
#include <gtest/gtest.h>

#include <string>

#include "packer/io/byte_source.h"
#include "packer/io/sha256.h"

namespace sfxpack {
namespace {

TEST(Sha256, MatchesTheStandardsVectors)
{
    auto hex = [](const std::string& text) {
        MemorySource source("text", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return Sha256Hex(source);
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(hex(std::string(55, 'x')).size(), 64u);
}

}  // namespace
}  // namespace sfxpack
