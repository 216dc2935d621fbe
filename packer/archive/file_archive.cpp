#include "packer/archive/file_archive.h"

namespace sfxpack {

void FileArchive::WriteTo(OutputSink& out)
{
    CopyRange(file_, 0, file_.Size(), out, &progress_);
    progress_.FileDone();
}

}  // namespace sfxpack
