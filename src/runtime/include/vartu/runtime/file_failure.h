#pragma once
// What a failed file operation tells the user, in one form for every output:
// "No se pudo crear el archivo /datos/x.syt: no existe la carpeta".
#include <string>

#include "vartu/runtime/export.h"

namespace vartu {

enum class FileAction { Create, Write, Read, Remove, CreateFolder };
// "No se pudo crear el archivo PATH" (without the reason).
VARTU_RUNTIME_API std::string fileFailure(FileAction action, const std::string& path);
// The system's reason for `err` (an errno value), in Spanish.
VARTU_RUNTIME_API std::string systemReason(int err, FileAction action = FileAction::Read);
// Both together, with the reason of the errno the failed call left.
VARTU_RUNTIME_API std::string fileFailureNow(FileAction action, const std::string& path);

}  // namespace vartu
