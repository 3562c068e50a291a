#include "foundation/voxels/readers/dicomfileinfo.h"

#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace
{
QX::FileHandle OpenForReading(const std::string& path)
{
    return QX::FileHandle(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
}
} // namespace

bool DICOMFileInfo::GetData(std::vector<unsigned char>& bytes) const
{
    bytes.assign(m_iDataSize, 0);
    return GetData(bytes, m_iDataSize, 0);
}

bool DICOMFileInfo::GetData(std::vector<unsigned char>& bytes, uint64_t size, uint64_t offset) const
{
    if (bytes.size() < size)
        return false;
    const QX::FileHandle file = OpenForReading(m_strFileName);
    if (!file.Valid())
        return false;
    const uint64_t start = m_iOffsetToData + offset;
    // The size is checked before reading so that nothing is read past the end.
    if (start > file.GetSize() || size > file.GetSize() - start)
        return false;
    file.Seek(start);
    return size == 0 || file.Read(reinterpret_cast<char*>(bytes.data()), size);
}

bool DICOMFileInfo::GetJ2kData(std::vector<unsigned char>& bytes) const
{
    const QX::FileHandle file = OpenForReading(m_strFileName);
    if (!file.Valid())
        return false;
    const uint64_t size = file.GetSize();
    if (m_iOffsetToData > size)
        return false;
    bytes.assign(size - m_iOffsetToData, 0);
    file.Seek(m_iOffsetToData);
    return bytes.empty() || file.Read(reinterpret_cast<char*>(bytes.data()), bytes.size());
}
