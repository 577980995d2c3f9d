#pragma once

// What a failure of the platform is, as a code with its details, and the French text a user
// reads of it. The codes and their texts are listed once, in reasons.def.
//
//   throw PlatformError(Reason::NoSuchFile, { dosPath });
//   e.code();     // Reason::NoSuchFile
//   e.details();  // { "E:\Piste01.wav" }
//   e.reason();   // "« E:\Piste01.wav » n'existe pas"
//
// English stays in the developers' log categories (conwav.files, conwav.disc…), never here.

#include <QString>
#include <QStringList>

#include <span>

namespace conwav {

enum class Reason {
#define CONWAV_REASON(code, text) code,
#include "platform/floor/reasons.def"
#undef CONWAV_REASON
};

struct ReasonEntry {
    Reason code;
    const char* name; // the code's name, for tests and logs: "NoSuchFile"
    const char* text; // UTF-8, with %1, %2… for the details
};

// The table, in the order of the enumeration.
std::span<const ReasonEntry> reasonTable();

// The French text of a code with its details put in.
QString reasonText(Reason code, const QStringList& details = {});

// The French text of a system error number (errno): the reasons a user reads when a file or a
// folder cannot be read.
Reason systemReason(int err);
QString systemReasonText(int err);

} // namespace conwav
