#pragma once

#include <QByteArray>
#include <QString>

namespace conwav::files {

// File names on Linux are bytes. A name that is valid UTF-8 becomes its text; each byte that is not
// part of valid UTF-8 becomes the lone surrogate U+DC80 + (byte - 0x80), so encodeName() gives back
// the very bytes and the file still opens after its name has been shown and copied around.
QString decodeName(const QByteArray& bytes);
QByteArray encodeName(const QString& name);

// Whether a file name matches a ";"-separated list of wildcards ("*.cda;*.CDA"), where "*" stands
// for any run of characters and "?" for one, letters compared without regard to case. Names that
// hold lone surrogates (bytes that are not UTF-8) match like any other.
bool matchesPattern(QStringView name, QStringView patterns);

} // namespace conwav::files

namespace conwav::files {

// A text document's bytes as text: UTF-8 where the bytes are UTF-8, Windows-1252 for any byte
// that is not, so an old document written on the original platform still reads right.
QString decodeText(const QByteArray& bytes);

} // namespace conwav::files
