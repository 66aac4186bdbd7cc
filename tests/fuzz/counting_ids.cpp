// New ids (QUuid::createUuid) count up in the fuzz programs instead of being random: they reach what
// the targets compare (the flow reader's element ids), and a run from a seed must execute the same
// inputs each time. Defined in the program, this replaces Qt's for the client code linked into it.

#include <QUuid>

QUuid QUuid::createUuid()
{
    static quint64 next = 0;
    ++next;
    return QUuid(0x0f1e2d3c, 0, 0x4000, 0x80, 0, quint8(next >> 40), quint8(next >> 32), quint8(next >> 24),
                 quint8(next >> 16), quint8(next >> 8), quint8(next));
}
