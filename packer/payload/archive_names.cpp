#include "packer/payload/archive_names.h"

#include "common/archive_layout.h"
#include "packer/io/utf8.h"
#include "packer/payload/windows_names.h"

namespace sfxpack {

namespace {

std::string CodePageName(const CodePage& codePage) { return "code page " + std::to_string(codePage.Number()); }

// The first character of `component` that the code page cannot hold, for the message.
std::string FirstUnrepresentable(const std::u32string& component, const CodePage& codePage)
{
    // Tries each character alone, after the whole component has failed to encode. The wording
    // after the loop serves when each one fits by itself.
    for (char32_t c : component) {
        std::string one = EncodeUtf8(std::u32string(1, c));
        if (!codePage.Encode(one))
            return "'" + one + "'";
    }
    return "a character";
}

}  // namespace

Result<NameComponents> DecodePayloadName(const std::vector<std::string>& components, const CodePage& codePage)
{
    NameComponents decoded;
    for (const std::string& component : components) {
        std::optional<DecodedText> text = DecodeText(component);
        if (!text)
            return Problem{"its name is not valid UTF-8, so it cannot be converted to " + CodePageName(codePage)};
        decoded.push_back(std::move(*text));
    }
    return decoded;
}

Result<std::string> EncodeArchiveName(const NameComponents& components, const CodePage& codePage)
{
    std::string stored;
    for (const DecodedText& component : components) {
        if (std::optional<std::string> problem = WindowsNameProblem(component, components.size() == 1))
            return Problem{"its name " + *problem};
        std::optional<std::string> bytes = codePage.Encode(component);
        if (!bytes)
            return Problem{"its name holds " + FirstUnrepresentable(component.characters, codePage) + ", which " +
                           CodePageName(codePage) + " cannot represent (choose another with --codepage)"};
        if (!stored.empty())
            stored.push_back('\\');
        stored += *bytes;
    }
    if (stored.size() > ENTRY_NAME_MAX)
        return Problem{"its name is " + std::to_string(stored.size()) + " bytes long in " + CodePageName(codePage) +
                       ", more than the " + std::to_string(ENTRY_NAME_MAX) + " that a Windows path can hold"};
    return stored;
}

Result<NameComponents> DecodeArchiveName(std::string_view stored, const CodePage& codePage)
{
    std::optional<std::string> utf8 = codePage.Decode(stored);
    if (!utf8)
        return Problem{"the name is not text in " + CodePageName(codePage) + " (was the bundle made for another? "
                       "see --codepage)"};
    std::u32string text = *DecodeUtf8(*utf8);
    if (!text.empty() && text.front() == U'\\')
        return Problem{"the name begins with a backslash, so it would be written from the root of a drive"};
    NameComponents components;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(U'\\', start);
        std::u32string characters =
            text.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
        DecodedText component{EncodeUtf8(characters), std::move(characters)};
        if (std::optional<std::string> problem =
                WindowsNameProblem(component, component.characters.size() == text.size()))
            return Problem{"the name " + *problem};
        components.push_back(std::move(component));
        if (end == std::u32string::npos)
            break;
        start = end + 1;
    }
    return components;
}

std::vector<std::string> Utf8Components(const NameComponents& components)
{
    std::vector<std::string> utf8;
    for (const DecodedText& component : components)
        utf8.push_back(component.utf8);
    return utf8;
}

std::optional<std::string> CaseCollisions::Add(const NameComponents& components, std::size_t who)
{
    std::uint32_t parent = 0;  // the target folder itself
    std::string key;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i].utf8;
        bool isFile = i + 1 == components.size();
        key.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
        key += EncodeUtf8(CaseFolded(components[i].characters));
        Node fresh{static_cast<std::uint32_t>(nodes_.size() + 1),
                   isFile ? Node::kNoFolder : static_cast<std::uint32_t>(folderSpellings_.size()), who};
        auto [found, added] = nodes_.try_emplace(key, fresh);
        if (added) {
            if (!isFile)
                folderSpellings_.push_back(component);
            parent = fresh.id;
            continue;
        }
        const Node& earlier = found->second;
        bool earlierIsFile = earlier.folderSpelling == Node::kNoFolder;
        if (!isFile && !earlierIsFile && folderSpellings_[earlier.folderSpelling] == component) {
            parent = earlier.id;  // the same folder again
            continue;
        }
        // Every folder above this one matched in spelling too (a difference would have ended the loop
        // there), so the earlier path's spelling up to here is ours with its last component.
        std::string above;
        for (std::size_t j = 0; j < i; ++j)
            above += components[j].utf8 + "\\";
        std::string spelling = above + component;
        Described first = describe_(earlier.who);
        std::string earlierSpelling = above + (earlierIsFile ? first.components.at(i)
                                                             : folderSpellings_[earlier.folderSpelling]);
        const std::string bothNote = "; Windows cannot hold both";
        if (isFile && earlierIsFile)
            return earlierSpelling == spelling
                       ? "is stored twice; the first is " + first.brief
                       : "its name differs only in case from that of " + first.shown + bothNote;
        if (isFile)
            return "its name is, ignoring case, the folder '" + earlierSpelling + "' of " + first.shown + bothNote;
        if (earlierIsFile)
            return "its folder '" + spelling + "' is, ignoring case, the file " + first.shown + bothNote;
        return "its folder '" + spelling + "' differs only in case from '" + earlierSpelling + "' of " +
               first.shown + "; Windows would merge them into one";
    }
    return std::nullopt;
}

}  // namespace sfxpack
