#include "narration/narrationfile/narrationfile.h"

#include "qxframework/qxserialisation/qxserialisation.h"

void Serialise(QXSerialisation::Serialiser& s, NarrationFile::NarrationIndexEntry& entry)
{
    if (s.writing)
    {
        QXSerialisation::WriteWorldState(s.handle, entry.state);
    }
    else if (!QXSerialisation::ReadWorldState(s.handle, entry.state))
    {
        QXSerialisation::Fail("ReadWorldState", 0);
    }
    s.Field(entry.fileOffset);
    s.Field(entry.drawingNodes);
}
