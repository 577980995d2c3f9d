#include "platform/floor/riff.h"

#include <QtEndian>

namespace conwav {

RiffForm riffForm(QByteArrayView head)
{
    if (head.size() < kRiffHeaderBytes)
        return RiffForm::None;
    const QByteArrayView magic = head.first(4);
    if (magic == "RIFF")
        return RiffForm::Riff;
    if (magic == "RIFX")
        return RiffForm::Rifx;
    if (magic == "RF64")
        return RiffForm::Rf64;
    return RiffForm::None;
}

quint16 riff16(const char* p, bool bigEndian)
{
    return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
}

quint32 riff32(const char* p, bool bigEndian)
{
    return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

} // namespace conwav
