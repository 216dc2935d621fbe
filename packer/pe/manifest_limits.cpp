#include "packer/pe/manifest_limits.h"

#include <string_view>

#include "packer/io/utf8.h"

namespace sfxpack {

namespace {

std::string AtLine(long line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Walks the markup as far as depth and attributes need: comments, processing instructions, CDATA and
// declarations are skipped whole, quoted attribute values are not looked into. A document this walk
// misreads is malformed, and both parsers refuse it anyway; what matters is that the walk is the same
// in both builds and linear in the bytes.
class MarkupWalk {
public:
    // Only a view is kept, so the text must outlive the walk.
    explicit MarkupWalk(std::string_view text) : text_(text) {}

    std::optional<std::string> Problem()
    {
        while (at_ < text_.size()) {
            if (text_[at_] != '<') {
                Step();
                continue;
            }
            std::optional<std::string> problem = Tag();
            if (problem)
                return problem;
        }
        return std::nullopt;
    }

private:
    // Every move goes through here, one byte at a time, so that no line break is missed in the
    // count. The caller must have checked that the end is not reached.
    void Step()
    {
        if (text_[at_] == '\n')
            ++line_;
        ++at_;
    }

    // Moves past `end`, or to the end of the text.
    void SkipPast(std::string_view end)
    {
        while (at_ < text_.size() && text_.compare(at_, end.size(), end) != 0)
            Step();
        // Bounded as well, because the search above also stops at the end of the text when the
        // terminator is absent.
        for (std::size_t i = 0; i < end.size() && at_ < text_.size(); ++i)
            Step();
    }

    std::optional<std::string> Tag()
    {
        std::string_view rest = text_.substr(at_);
        if (rest.starts_with("<!--")) {
            long line = line_;
            std::size_t start = at_;
            SkipPast("-->");
            if (at_ - start > kManifestCommentLimit)
                return AtLine(line, "a comment of " + std::to_string(at_ - start) + " bytes, more than the " +
                                        std::to_string(kManifestCommentLimit) + " a manifest's comment may have");
            return std::nullopt;
        }
        if (rest.starts_with("<![CDATA["))
            return SkipPast("]]>"), std::nullopt;
        if (rest.starts_with("<?"))  // a processing instruction may hold '>'
            return SkipPast("?>"), std::nullopt;
        if (rest.starts_with("<!"))
            return SkipPast(">"), std::nullopt;
        if (rest.starts_with("</")) {
            SkipPast(">");
            if (depth_ > 0)
                --depth_;
            return std::nullopt;
        }
        long line = line_;
        Step();  // '<'
        if (++depth_ > kManifestDepthLimit)
            return AtLine(line, "elements are nested more than " + std::to_string(kManifestDepthLimit) +
                                    " deep, more than a manifest ever needs");
        std::size_t attributes = 0;
        while (at_ < text_.size() && text_[at_] != '>') {
            char c = text_[at_];
            if (c == '"' || c == '\'') {
                Step();
                while (at_ < text_.size() && text_[at_] != c)
                    Step();
            } else if (c == '=') {
                if (++attributes > kManifestAttributeLimit)
                    return AtLine(line, "an element has more than " + std::to_string(kManifestAttributeLimit) +
                                            " attributes, more than a manifest ever needs");
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '>') {
                Step();
                Step();
                --depth_;  // an empty element closes itself
                return std::nullopt;
            }
            if (at_ < text_.size())
                Step();
        }
        if (at_ < text_.size())
            Step();  // '>'
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    long line_ = 1;
    std::size_t depth_ = 0;
};

// The version the XML declaration names, if the document starts with one (after a byte-order mark).
std::optional<std::string_view> DeclaredVersion(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // The character after "<?xml" must be white space, or another instruction such as
    // <?xml-stylesheet would pass for the declaration.
    if (!text.starts_with("<?xml") || text.size() < 6 || std::string_view(" \t\r\n").find(text[5]) == std::string_view::npos)
        return std::nullopt;
    std::string_view declaration = text.substr(0, text.find("?>"));
    std::size_t key = declaration.find("version");
    if (key == std::string_view::npos)
        return std::nullopt;
    std::size_t quote = declaration.find_first_of("\"'", key);
    if (quote == std::string_view::npos)
        return std::nullopt;
    // Looks for the same kind of quote that opened the value, so version='1.0' and version="1.0"
    // both give 1.0.
    std::size_t end = declaration.find(declaration[quote], quote + 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    return declaration.substr(quote + 1, end - quote - 1);
}

}  // namespace

std::string ManifestTooLong(std::uint64_t size)
{
    return AtLine(1, "it is " + std::to_string(size) + " bytes long, more than the " +
                         std::to_string(kManifestSizeLimit) + " a manifest may have");
}

std::optional<std::string> ManifestLimitProblem(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kManifestSizeLimit)
        return ManifestTooLong(bytes.size());
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
        long line = 1;
        for (std::size_t i = 0; i < zero; ++i)
            line += text[i] == '\n';
        return AtLine(line, "it holds a zero byte, which no XML document may");
    }
    if (std::optional<std::string_view> version = DeclaredVersion(text); version && *version != "1.0")
        return AtLine(1, "its XML declaration names version " + Printable(version->substr(0, 16)) +
                             "; a manifest is XML 1.0");
    return MarkupWalk(text).Problem();
}

}  // namespace sfxpack
