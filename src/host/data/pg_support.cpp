/*
 * Turns libpq's outcomes into connections, results or DataErrors whose reasons are in Spanish. A
 * connection attempt goes through `connect`, and a statement through `exec` and then `check`; both
 * return owning handles or throw. Connection failures are recognised by phrases in libpq's
 * message, because no result exists yet to carry an SQLSTATE; statement failures are classified by
 * SQLSTATE first. Both put the original text in brackets after the Spanish, except for a missing
 * table or column, which is named alone. Nothing here keeps state between calls.
 */
#include "pg_support.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <cstdio>

#include "vartu/host/postgres_library.h"

namespace vartu::host {

bool isPostgresUri(std::string_view t) {
  // `rfind` with position 0 can match only at the start, so this is a case-sensitive prefix test.
  // A keyword string such as "host=db" gives false.
  return t.rfind("postgresql://", 0) == 0 || t.rfind("postgres://", 0) == 0;
}

std::string redactUri(std::string_view uri) {
  std::string s(uri);
  size_t scheme = s.find("://");
  if (scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t end = s.find_first_of("/?", start);
    // The search for '@' stops where the path or query begins, so one in a parameter is not taken
    // for the end of the user part.
    size_t at = s.rfind('@', end == std::string::npos ? s.size() : end);
    if (at != std::string::npos && at >= start) {
      size_t colon = s.find(':', start);
      if (colon != std::string::npos && colon < at) s.erase(colon, at - colon);
    }
  }
  // password=… among the query parameters
  for (size_t p = s.find("password="); p != std::string::npos; p = s.find("password=", p + 1)) {
    // The key must start the string or follow a separator; the space covers keyword strings such
    // as "host=db password=k".
    if (p > 0 && s[p - 1] != '?' && s[p - 1] != '&' && s[p - 1] != ' ') continue;
    size_t v = p + 9;
    size_t e = s.find_first_of("& ", v);
    s.replace(v, (e == std::string::npos ? s.size() : e) - v, "***");
  }
  return s;
}

namespace pg {

namespace {
// Runs of line breaks and tabs become one space, and leading ones vanish: "a\n\tb" gives "a b".
// Ordinary double spaces survive, which `errorText` needs to match "ERROR:  " afterwards.
std::string oneLine(std::string t) {
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  std::string out;
  for (char ch : t) {
    if (ch == '\n' || ch == '\t') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(ch);
    }
  }
  return out;
}
}  // namespace

namespace {
// The server's reasons a user can act on, said as the embedded base says
// them: a table or column the base lacks, named as the dictionary names it.
std::optional<std::string> knownReason(const PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  // Without both fields there is nothing to name, and `errorText` goes on to its general reasons.
  if (!state || !primary) return std::nullopt;
  const std::string code = state;
  const char* what = code == "42P01" ? "no existe la tabla " : code == "42703" ? "no existe la columna " : nullptr;
  if (!what) return std::nullopt;
  // relation "tco" does not exist; column tco.descrip does not exist
  std::string m = primary, name;
  // A quoted name wins: relation "tco" gives TCO. Otherwise the second word is taken, so column
  // tco.descrip gives TCO.DESCRIP.
  size_t q = m.find('"');
  if (q != std::string::npos && m.find('"', q + 1) != std::string::npos) {
    name = m.substr(q + 1, m.find('"', q + 1) - q - 1);
  } else {
    size_t sp = m.find(' '), end = m.find(' ', sp + 1);
    if (sp == std::string::npos || end == std::string::npos) return std::nullopt;
    name = m.substr(sp + 1, end - sp - 1);
  }
  if (name.empty()) return std::nullopt;
  // `toupper` is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the unsigned cast.
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return what + name;
}

// A reason in Spanish, then the client library's or the server's own text
// for whoever runs the server.
std::string withOriginal(const std::string& spanish, const std::string& original) {
  return original.empty() ? spanish : spanish + " [" + original + "]";
}

// The server's error classes (SQLSTATE) said in Spanish; `raw` tells apart
// what one code covers.
std::string stateReason(const std::string& code, const std::string& raw) {
  auto has = [&](const char* t) { return raw.find(t) != std::string::npos; };
  // The first two characters are the error class. Exact codes must be tested before their class:
  // 53300 gets its own sentence, while 53400 falls to the general one for "53".
  const std::string cls = code.substr(0, 2);
  // A cancelled query shares class 57 with server shutdown but leaves the connection usable, so it
  // has to be settled before the class test.
  if (code == "57014") {
    if (has("statement timeout")) return "la consulta pasó del tiempo máximo que el servidor le da (statement_timeout)";
    if (has("lock timeout")) return "la espera de un bloqueo pasó del tiempo máximo del servidor (lock_timeout)";
    return "el servidor canceló la consulta";
  }
  if (cls == "57") return "el servidor terminó la conexión (se está parando o un administrador la cerró)";
  if (cls == "08") return "se perdió la conexión con el servidor";
  if (code == "53100") return "el servidor no tiene espacio en disco";
  if (code == "53200") return "el servidor no tiene memoria para la consulta";
  if (code == "53300") return "el servidor no admite más conexiones";
  if (cls == "53") return "el servidor no tiene recursos para la consulta";
  if (code == "42501") return "el usuario no tiene permiso para esa operación";
  if (code == "40001" || code == "40P01") return "la operación chocó con otra transacción; vuelva a intentarlo";
  if (code == "25006") return "la base de datos solo admite lectura";
  if (code == "25P02") return "la transacción quedó anulada por un error anterior";
  if (code == "22003") return "un número no cabe en su tipo";
  if (code == "22021") return "un texto no es UTF-8 válido";
  if (code == "22012") return "una división por cero";
  if (cls == "22") return "un valor no es válido para su tipo";
  if (cls == "23") return "la fila no cumple una restricción de la base";
  if (code == "42883") return "no hay función ni operador para esos tipos";
  if (code == "42804") return "los tipos de la comparación no coinciden";
  if (code == "42601") return "la consulta tiene un error de sintaxis";
  if (cls == "42") return "la consulta no es válida en esta base";
  if (cls == "XX") return "error interno del servidor";
  return "el servidor rechazó la operación";
}

}  // namespace

std::string errorText(PGconn* c, const PGresult* r) {
  if (std::optional<std::string> known = knownReason(r)) return *known;
  std::string t = r ? PQresultErrorMessage(r) : "";
  // With no result, or one without a message, the connection's last error is the remaining source.
  if (t.empty() && c) t = PQerrorMessage(c);
  t = oneLine(t);
  // libpq's own prefix says nothing the Spanish reason does not.
  for (const char* prefix : {"ERROR:  ", "FATAL:  "})
    if (t.rfind(prefix, 0) == 0) t.erase(0, std::char_traits<char>::length(prefix));
  // A dead connection outranks the SQLSTATE, since the caller has to reconnect whatever the
  // statement's own error was.
  if (c && PQstatus(c) == CONNECTION_BAD) return withOriginal("se perdió la conexión con el servidor", t);
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  return withOriginal(state ? stateReason(state, t) : "falló la comunicación con el servidor", t);
}

namespace {

// The text between the quotes that follow `after` in `raw`, or "".
std::string quotedAfter(const std::string& raw, const char* after) {
  size_t at = raw.find(after);
  if (at == std::string::npos) return {};
  // The search starts on the last character of `after`, so a marker may end in the opening quote
  // itself, as in "for user \"", or stop before it, as "invalid " does.
  size_t open = raw.find('"', at + std::char_traits<char>::length(after) - 1);
  size_t close = open == std::string::npos ? open : raw.find('"', open + 1);
  return close == std::string::npos ? std::string() : raw.substr(open + 1, close - open - 1);
}

// The client library says why a connection failed in English; the reasons
// are said in Spanish, with the server they concern, and the library's
// own text after them.
std::string connectSpanish(const std::string& raw) {
  auto has = [&](const char* s) { return raw.find(s) != std::string::npos; };
  std::string server = "el servidor";
  if (std::string host = quotedAfter(raw, "server at \""); !host.empty()) {
    server += " " + host;
    // The port is sought after the host, so "port 5432 failed" yields ", puerto 5432,". If the
    // digits end the text, `end` is npos and the oversized count makes `substr` take the rest.
    size_t port = raw.find("port ", raw.find("server at \""));
    if (port != std::string::npos) {
      size_t end = raw.find_first_not_of("0123456789", port + 5);
      server += ", puerto " + raw.substr(port + 5, end - port - 5) + ",";
    }
  }
  // The first match wins, so narrow phrases must stay above broad ones: "does not support SSL"
  // before "SSL", and "invalid port number" before the bare "invalid".
  if (has("Connection refused")) return server + " no acepta conexiones (¿está en marcha y escucha en ese puerto?)";
  if (has("password authentication failed"))
    return server + " rechazó la contraseña del usuario " + quotedAfter(raw, "for user \"");
  if (has("no password supplied"))
    return server + " pide una contraseña y no se dio ninguna (en la dirección, PGPASSFILE o PGPASSWORD)";
  if (has("could not translate host name"))
    return "no se encuentra el servidor " + quotedAfter(raw, "host name \"");
  if (has("timeout expired")) return server + " no respondió a tiempo";
  if (has("No route to host") || has("Network is unreachable")) return "no se llega a " + server;
  if (has("database \"") && has("does not exist"))
    return "no existe la base de datos " + quotedAfter(raw, "database \"") + " en " + server;
  if (has("role \"") && has("does not exist"))
    return "no existe el usuario " + quotedAfter(raw, "role \"") + " en " + server;
  if (has("does not support SSL"))
    return server + " no ofrece conexión cifrada (SSL) y la dirección la exige (sslmode)";
  if (has("SSL") || has("certificate")) return "falló la conexión cifrada con " + server;
  if (has("invalid URI query parameter") || has("invalid connection option"))
    return "la dirección de la base lleva una opción desconocida: " + quotedAfter(raw, "invalid ");
  if (has("invalid port number")) return "el puerto " + quotedAfter(raw, "port number: \"") + " de la dirección no es válido";
  if (has("invalid") || has("missing")) return "la dirección de la base no es válida";
  if (has("starting up")) return server + " está arrancando; vuelva a intentarlo en unos segundos";
  if (has("shutting down") || has("shut down")) return server + " se está parando";
  if (has("too many clients") || has("connection slots")) return server + " no admite más conexiones";
  if (has("pg_hba.conf")) return server + " no admite conexiones de este equipo con ese usuario y esa base (pg_hba.conf)";
  if (has("closed the connection")) return server + " cerró la conexión al conectar";
  if (has("Permission denied")) return "no hay permiso para conectar con " + server;
  if (has("No such file or directory")) return server + " no escucha en ese socket local (¿está en marcha?)";
  return server + " no aceptó la conexión";
}

std::string connectReason(const std::string& raw) { return withOriginal(connectSpanish(raw), raw); }

}  // namespace

Conn connect(const std::string& uri) {
  // Later keywords override the URI's own: the text must reach us in UTF-8,
  // as it is stored.
  const char* keys[] = {"dbname", "client_encoding", "fallback_application_name", "connect_timeout", nullptr};
  // Entries pair with `keys` by index and both arrays end in null. The final argument 1 below lets
  // libpq expand the URI given as dbname. The timeout is in seconds.
  const char* vals[] = {uri.c_str(), "UTF8", "vartu", "10", nullptr};
  Conn c(PQconnectdbParams(keys, vals, 1));
  // libpq returns null only when it cannot allocate the connection; other failures come back as an
  // object with a bad status.
  if (!c) throw DataError("No se puede abrir la base de datos " + redactUri(uri), "sin memoria");
  if (PQstatus(c.get()) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before the throw destroys `c`.
    std::string err = connectReason(oneLine(PQerrorMessage(c.get())));
    throw DataError("No se puede abrir la base de datos " + redactUri(uri), err);
  }
  // Notices (a table already there ...) are not ours to print.
  PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
  return c;
}

// Takes ownership of `raw` at once, so it is freed on a throw too and callers must not clear it. A
// null result counts as a fatal error.
Result check(PGconn* c, PGresult* raw, const std::string& text) {
  Result r(raw);
  ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  // COPY_IN passes because the caller still has to send the rows and end the copy.
  if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN) return r;
  throw DataError(text, errorText(c, r.get()));
}

Result exec(PGconn* c, const std::string& sql, const std::string& text) {
  // PQexec accepts several statements separated by semicolons and returns the last result, so
  // scripts can go through here; it takes no parameters.
  return check(c, PQexec(c, sql.c_str()), text);
}

// Overwrites `out`, so a caller can reuse one buffer. No COPY escaping is done here; the caller
// adds it.
void valueText(const Value& v, std::string& out) {
  if (isText(v.type)) {
    out = v.text;
    return;
  }
  char buf[40];
  double d = v.number;
  // Whole numbers print without a point or exponent, so 3.0 gives "3", which integer columns
  // accept. The bound lies just under 2^63, keeping the cast in range. Larger values, fractions,
  // NaN and infinity use 17 significant digits, enough to restore the same double.
  if (d == std::trunc(d) && std::fabs(d) < 9.2e18) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(d));
  else std::snprintf(buf, sizeof buf, "%.17g", d);
  out = buf;
}

}  // namespace pg
}  // namespace vartu::host
