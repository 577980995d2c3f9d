#pragma once

// Texts from outside as bytes: UTF-8 where they are valid UTF-8, else Windows-1252 (what Windows
// programs write).

#include <QByteArrayView>
#include <QString>

namespace conwav {

// The length of the valid UTF-8 sequence that starts at p (1 to 4), with `left` bytes there; 0
// when the bytes there are not one (an overlong form, a UTF-16 surrogate, a code point past
// U+10FFFF, a sequence cut short).
int utf8SequenceLength(const uchar* p, qsizetype left);
bool isUtf8(QByteArrayView bytes);

// A byte of Windows-1252 as its character. Its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) stay the C1 controls that Latin-1 gives them.
char16_t fromWindows1252(uchar byte);
QString fromWindows1252(QByteArrayView bytes);

} // namespace conwav
