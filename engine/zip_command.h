#pragma once
// The command line of one engine run over one source directory.
#include <string>

#include "engine/backup_settings.h"

namespace vb {

// "zip.exe -q -<level> [-C] -u|-f [-a] [-b <tmp>] [-S] <E> "<Z>" "<F>"": empty slots leave their
// blanks. A temporary path with blanks is quoted; an empty one (or one holding a '"', which no
// quoting can carry) leaves -b out, so the temporary archive goes beside the archive.
std::string BuildZipCommandLine(const ZipPageSettings& zip, bool clearArchiveAttr,
                                const std::string& exclusionFileArg,
                                const std::string& archivePath, const std::string& fileArg);

}  // namespace vb
