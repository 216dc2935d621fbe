#include "packer/archive/archive_verdict.h"

namespace sfxpack {

ArchiveVerdict JudgeArchive(const ArchivePlace& place, std::size_t tempPathLength, const CodePage& codePage,
                            const std::string& subject)
{
    ArchiveVerdict verdict;
    verdict.scan = CheckArchive(place, codePage);
    if (!verdict.scan.fault)
        verdict.scan.fault = WorkDirectoryRoomFault(verdict.scan.entries, tempPathLength, codePage);
    if (!verdict.scan.fault && verdict.scan.entries.empty())
        verdict.warnings.push_back({ArchiveWarning::UnpacksNothing, subject,
                                    "holds no files: the bundle would unpack nothing and start nothing"});
    return verdict;
}

}  // namespace sfxpack
