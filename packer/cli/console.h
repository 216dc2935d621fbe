// What the user sees besides the result: warnings and errors on stderr, notes of decisions the user
// should know of (also in a log, unless --quiet), and on a terminal a progress line for long work (bytes
// and files done of the total) and summaries. Every message is printed through Printable, whatever it
// quotes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "packer/base/finding.h"
#include "packer/io/progress.h"

namespace sfxpack {

class Console final : public ProgressListener {
public:
    // `showProgress`: whether progress and summaries may appear at all (a terminal and no --quiet);
    // `showNotes`: whether notes do (no --quiet).
    explicit Console(bool showProgress, bool showNotes = false) : showProgress_(showProgress), showNotes_(showNotes) {}
    static bool StderrIsTerminal();

    void Warn(const std::string& subject, const std::string& message);
    void Error(const std::string& subject, const std::string& message);
    void Error(const std::string& message);
    // Each of what a layer found, in order, as a warning or as an error.
    template <typename Kind>
    void Warn(const Findings<Kind>& findings)
    {
        for (const Finding<Kind>& finding : findings)
            Warn(finding.subject, finding.message);
    }
    template <typename Kind>
    void Error(const Findings<Kind>& findings)
    {
        for (const Finding<Kind>& finding : findings)
            Error(finding.subject, finding.message);
    }
    template <typename Kind>
    void Note(const Findings<Kind>& findings)
    {
        for (const Finding<Kind>& finding : findings)
            Note(finding.subject, finding.message);
    }
    // A decision taken for the user, such as the bundle's execution level: one line, unless quiet.
    void Note(const std::string& subject, const std::string& message);
    // A closing line such as what was written, only where progress is shown.
    void Summary(const std::string& line);
    bool ShowsSummaries() const { return showProgress_; }

    void StartProgress(std::string verb, std::uint64_t totalBytes, std::uint64_t totalFiles);
    void Advance(std::uint64_t bytes) override;
    void FileDone() override;
    void EndProgress();

private:
    void Draw(bool force);
    void ClearLine();

    bool showProgress_;
    bool showNotes_;
    bool active_ = false;
    bool drawn_ = false;
    std::string verb_;
    std::uint64_t totalBytes_ = 0, totalFiles_ = 0, doneBytes_ = 0, doneFiles_ = 0;
    std::chrono::steady_clock::time_point lastDrawn_{};
};

}  // namespace sfxpack
