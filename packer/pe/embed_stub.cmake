# Writes OUTPUT, a C++ source that holds the bytes of STUB as EmbeddedStub(). Run at build time, so the
# packer is rebuilt whenever the launcher changes.
file(READ "${STUB}" bytes HEX)
string(LENGTH "${bytes}" digits)
if(digits EQUAL 0)
    message(FATAL_ERROR "${STUB} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
       bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${STUB} by packer/pe/embed_stub.cmake; do not edit.
#include \"packer/pe/embedded_stub.h\"

namespace sfxpack {

namespace {
const std::uint8_t kLauncher[] = {
    ${bytes}
};
}  // namespace

std::span<const std::uint8_t> EmbeddedStub() { return kLauncher; }

}  // namespace sfxpack
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
