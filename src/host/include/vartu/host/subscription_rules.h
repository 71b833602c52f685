#pragma once
// What a subscription must be before it is stored, and when it runs next:
// the one set of rules that `vartu subscribe` and the desktop's
// "Suscripciones" window both apply, with the same Spanish texts. Each
// check throws std::invalid_argument saying why.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vartu/host/export.h"
#include "vartu/host/subscriptions.h"

namespace vartu::host::subs {

// A name without blanks or "/", of 1 to 60 characters.
VARTU_HOST_API void checkName(const std::string& name);
// "Archivo", "MetaFile" or "Disco", in any letter case; answers it as stored.
VARTU_HOST_API std::string canonicalDestination(const std::string& destination);
// Comma-separated addresses; answers them trimmed, blanks dropped.
VARTU_HOST_API std::string checkRecipients(const std::string& text);
// The days outputs are kept: 1 to 36500.
VARTU_HOST_API int checkKeepDays(const std::string& text);
// One NOMBRE=VALOR line of an entry's criteria, refused when `vartu run
// ENTRY --set` would not take it: a variable the entry does not read
// (`variables`, as the module's vartu_entry_variables lists them), or a
// value the variable cannot hold. `entry` is the full name ("VARTU:RPTTCO").
VARTU_HOST_API void checkCriterion(const std::string& entry, const std::vector<std::string>& variables,
                                   const std::string& line);
// The same for a variable and its value.
VARTU_HOST_API void checkSetting(const std::string& entry, const std::vector<std::string>& variables,
                                 const std::string& name, const std::string& value);

// The columns of a data-driven subscription's query (Store::queryColumns):
// each a variable the entry reads, written "GLO:NOMBRE", or destinatarios;
// refused with the texts --set gives, after "--query: ".
VARTU_HOST_API void checkQueryColumns(const std::string& entry, const std::vector<std::string>& variables,
                                      const std::vector<std::string>& columns);
// The columns of that query, prepared and not run; throws
// std::runtime_error "--query: la consulta no se puede preparar: …" when
// it is not one read-only query.
VARTU_HOST_API std::vector<std::string> queryColumnsOf(Store& store, const std::string& sql);

// The criteria as one line, "GLO:FECHA_D={inicio mes-1} (01.12.2026);
// GLO:EMPRESA=Unidad 3": each relative date followed by the date it stands
// for in a run due at `due`.
VARTU_HOST_API std::string describeCriteria(const Subscription& s, int64_t due);

// The instant a subscription runs next after `now`, by the worker's own
// schedule; nothing when it is paused.
VARTU_HOST_API std::optional<int64_t> nextRun(const Subscription& s, int64_t now);
// Paused, or resumed: what fell due while it was paused stays undone.
VARTU_HOST_API void setActive(Subscription& s, bool active, int64_t now);

}  // namespace vartu::host::subs
