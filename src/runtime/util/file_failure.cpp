/*
 * Turns a failed file operation into a Spanish message: one function words the action and path,
 * another the errno value, and the last joins both for a call that has just failed.
 */
#include "vartu/runtime/file_failure.h"

#include <cerrno>

namespace vartu {

std::string fileFailure(FileAction action, const std::string& path) {
  switch (action) {
    case FileAction::Create: return "No se pudo crear el archivo " + path;
    case FileAction::Write: return "No se pudo escribir el archivo " + path;
    case FileAction::Read: return "No se pudo leer el archivo " + path;
    case FileAction::Remove: return "No se pudo borrar el archivo " + path;
    case FileAction::CreateFolder: return "No se pudo crear la carpeta " + path;
  }
  // Reached only by a value outside the cases above; without it such a value would run off the end
  // of the function, which is undefined.
  return "No se pudo usar el archivo " + path;
}

std::string systemReason(int err, FileAction action) {
  switch (err) {
    case ENOENT:
      // Reading or removing misses the file itself; for the other actions ENOENT is put down to
      // the folder that should hold the path.
      return action == FileAction::Read || action == FileAction::Remove ? "no existe" : "no existe la carpeta";
    case EACCES:
    case EPERM: return "permiso denegado";
    case ENOSPC: return "no queda espacio en el disco";
    case EDQUOT: return "se superó la cuota de disco";
    case EFBIG: return "el archivo supera el tamaño permitido";
    case EROFS: return "el disco es de solo lectura";
    case ENOTDIR: return "una parte de la ruta no es una carpeta";
    case EISDIR: return "es una carpeta";
    case ENAMETOOLONG: return "el nombre es demasiado largo";
    case EEXIST: return "ya existe";
    case ENOTEMPTY: return "la carpeta no está vacía";
    case EMFILE:
    case ENFILE: return "hay demasiados archivos abiertos";
    case EIO: return "error de lectura o escritura en el dispositivo";
    case EBUSY:
    case ETXTBSY: return "está en uso";
    case ENOMEM: return "no hay memoria suficiente";
    case EINTR: return "la operación fue interrumpida";
    case ELOOP: return "demasiados enlaces simbólicos";
    case EXDEV: return "está en otro sistema de archivos";
    case EINVAL: return "argumento no válido";
    // Zero means no error was recorded, so no number is shown.
    case 0: return "error desconocido";
    default: return "error del sistema " + std::to_string(err);
  }
}

std::string fileFailureNow(FileAction action, const std::string& path) {
  // Copied first, because building the strings may allocate and change errno. ENOSPC on a Write
  // ends in ": no queda espacio en el disco".
  const int err = errno;
  return fileFailure(action, path) + ": " + systemReason(err, action);
}

}  // namespace vartu
