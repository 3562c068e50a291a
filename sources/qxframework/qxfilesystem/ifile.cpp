#include "qxframework/qxfilesystem/ifile.h"

namespace QX
{
IFile::~IFile() = default;
} // namespace QX
