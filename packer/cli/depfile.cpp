#include "packer/cli/depfile.h"

#include <algorithm>
#include <string_view>

#include "packer/base/fault.h"
#include "packer/platform/file_system.h"

namespace sfxpack {

namespace {

// Characters both readers take as they are. Ninja's reader drops every other ASCII character as if it
// were a blank (' " & * ; < > ? ^ ` | among them); Make reads = as an assignment, ; as the start of a
// recipe, | as order-only prerequisites, % as a pattern and [ as a wildcard, and neither has an escape
// that the other reads the same way.
bool TakenAsItIs(unsigned char c)
{
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("+,/_.~(){}@]!-\\").find(static_cast<char>(c)) != std::string_view::npos;
}

// What stops `path` from being written as one word both readers take alike, or empty.
std::string Problem(std::string_view path)
{
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        bool escapable = c == ' ' || c == '#' || c == '$' || c == ':';
        if (!escapable && !TakenAsItIs(c))
            return c < 0x20 || c == 0x7F ? std::string("a control character")
                                         : std::string("the character '") + static_cast<char>(c) + "'";
        // Ninja and Make count the backslashes before an escaped character differently.
        if (c == '\\' && (i + 1 == path.size() || std::string_view(" #$:").find(path[i + 1]) != std::string_view::npos))
            return "a backslash before a blank, '#', '$' or ':' or at its end";
    }
    if (path.ends_with(':'))
        return "a ':' at its end, which Ninja reads as the end of the target";
    if (path.ends_with(')') && path.find('(') != std::string_view::npos)
        return "'(' and a ')' at its end, which Make reads as a member of an archive";
    if (path.starts_with('~'))
        return "a '~' at its start, which Make reads as a home folder";
    return {};
}

std::string Word(const std::string& path)
{
    std::string spelled = ForwardSlashed(path);
    std::string problem = Problem(spelled);
    if (!problem.empty())
        throw Fault(path, "cannot be named in a depfile that both Ninja and Make read: its name holds " + problem +
                              "; rename it, or leave out --depfile");
    std::string word;
    for (char c : spelled) {
        if (c == '$')
            word += "$$";
        else if (c == ' ' || c == '#' || c == ':')
            word += std::string("\\") + c;
        else
            word += c;
    }
    return word;
}

}  // namespace

std::string DepfileText(const std::string& target, const std::vector<std::string>& files,
                        const std::vector<std::string>& folders)
{
    std::vector<std::string> prerequisites = files;
    // A folder such as "Program Files (x86)" is the same folder as "Program Files (x86)/.", which Make
    // does not take for a member of an archive.
    for (const std::string& folder : folders)
        prerequisites.push_back(folder.ends_with(')') ? folder + "/." : folder);
    std::string text = Word(target) + ":";
    std::string emptyRules;
    for (const std::string& prerequisite : prerequisites) {
        std::string word = Word(prerequisite);
        text += " \\\n  " + word;
        emptyRules += "\n" + word + ":\n";
    }
    return text + "\n" + emptyRules;
}

bool LooksLikeDepfile(const ByteSource& file)
{
    // A target name is a few hundred bytes at most; a longer first line is not ours.
    constexpr std::uint64_t kFirstLineLimit = 64 * 1024;
    std::uint64_t length = std::min(file.Size(), kFirstLineLimit);
    std::vector<std::uint8_t> head = file.Read(0, length);
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return false;
    std::string_view first = text.substr(0, end);
    // The target ends at its first colon that an escape does not hold and that ends the line or a word.
    for (std::size_t i = 0; i < first.size(); ++i) {
        bool escaped = i > 0 && first[i - 1] == '\\';
        if (escaped)
            continue;
        if (first[i] == ' ')
            return false;  // an unescaped blank in the target: words of some other text
        if (first[i] == ':' && (i + 1 == first.size() || first[i + 1] == ' '))
            return i > 0;
    }
    return false;
}

}  // namespace sfxpack
