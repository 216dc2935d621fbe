#include "packer/cli/console.h"

#include "packer/io/utf8.h"
#include "packer/platform/console.h"

namespace sfxpack {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
}

bool Console::StderrIsTerminal() { return StandardErrorIsTerminal(); }

void Console::ClearLine()
{
    if (drawn_) {
        ClearProgressLine();
        drawn_ = false;
    }
}

void Console::Warn(const std::string& subject, const std::string& message)
{
    ClearLine();
    WriteError("sfxpack: warning: " + Printable(subject) + ": " + Printable(message) + "\n");
    Draw(true);
}

void Console::Error(const std::string& subject, const std::string& message)
{
    ClearLine();
    WriteError("sfxpack: " + Printable(subject) + ": " + Printable(message) + "\n");
}

void Console::Error(const std::string& message)
{
    ClearLine();
    WriteError("sfxpack: " + Printable(message) + "\n");
}

void Console::Note(const std::string& subject, const std::string& message)
{
    if (!showNotes_)
        return;
    ClearLine();
    WriteError("sfxpack: " + Printable(subject) + ": " + Printable(message) + "\n");
    Draw(true);
}

void Console::Summary(const std::string& line)
{
    if (!showProgress_)
        return;
    ClearLine();
    WriteError(Printable(line) + "\n");
}

void Console::StartProgress(std::string verb, std::uint64_t totalBytes, std::uint64_t totalFiles)
{
    verb_ = std::move(verb);
    totalBytes_ = totalBytes;
    totalFiles_ = totalFiles;
    doneBytes_ = doneFiles_ = 0;
    active_ = showProgress_;
    Draw(true);
}

void Console::Advance(std::uint64_t bytes)
{
    doneBytes_ += bytes;
    Draw(false);
}

void Console::FileDone()
{
    ++doneFiles_;
    Draw(false);
}

void Console::EndProgress()
{
    if (active_)
        Draw(true);
    ClearLine();
    active_ = false;
}

void Console::Draw(bool force)
{
    if (!active_)
        return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDrawn_ < kRedrawInterval)
        return;
    lastDrawn_ = now;
    DrawProgressLine(verb_ + " " + FormatBytes(doneBytes_) + " of " + FormatBytes(totalBytes_) + ", " +
                     std::to_string(doneFiles_) + " of " + std::to_string(totalFiles_) + " files");
    drawn_ = true;
}

}  // namespace sfxpack
