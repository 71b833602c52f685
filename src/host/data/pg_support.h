#pragma once
// libpq helpers of the PostgreSQL driver: the one place connections are
// made and results are checked.
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "vartu/host/data.h"

namespace vartu::host::pg {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;

// Connects with client encoding UTF8; a failure is a DataError whose texts
// name the server without the password.
Conn connect(const std::string& uri);

// The server's text for the last failure, one line, with a lost connection
// said plainly.
std::string errorText(PGconn* c, const PGresult* r = nullptr);

// Checks a result: commands and rows pass, anything else throws DataError(text, server text).
Result check(PGconn* c, PGresult* r, const std::string& text);
Result exec(PGconn* c, const std::string& sql, const std::string& text);

// A value as the text of a parameter or of a COPY field.
void valueText(const Value& v, std::string& out);

}  // namespace vartu::host::pg
