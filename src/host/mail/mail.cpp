#include "vartu/host/mail.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <cerrno>
#include <string_view>

#include "vartu/runtime/file_failure.h"

namespace vartu::host {
namespace {

constexpr const char* kPasswordVariable = "VARTU_SMTP_PASSWORD";

// The length is passed explicitly, so a view without a closing NUL converts correctly.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string s(const QString& q) { return q.toStdString(); }

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as a control character.
bool hasControl(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

std::string trimmed(std::string_view text) { return s(q(text).trimmed()); }

// The envelope form "<a@b>" of "a@b" or of "Nombre <a@b>". An address that
// could smuggle a second SMTP command or header is refused.
std::string envelope(const std::string& address, const char* key) {
  std::string a = trimmed(address);
  // For "Nombre <a@b>" the '<' is at 7 and the '>' at 11, so substr(8, 3) gives "a@b". Searching
  // from the right passes over an earlier '<' in the display name.
  if (const size_t lt = a.rfind('<'); lt != std::string::npos) {
    const size_t gt = a.find('>', lt);
    // An unclosed '<' empties the address, which makes the test below refuse it.
    if (gt == std::string::npos) a.clear();
    else a = trimmed(std::string_view(a).substr(lt + 1, gt - lt - 1));
  }
  if (a.empty() || hasControl(a) || a.find_first_of("<> ,") != std::string::npos ||
      a.find('@') == std::string::npos)
    throw MailError("La dirección de correo \"" + trimmed(address) + "\" de [mail] " + key +
                    " no es válida");
  return "<" + a + ">";
}

// A header text on one line; non-ASCII texts as one RFC 2047 encoded word.
std::string headerText(const std::string& text) {
  std::string line = text;
  // A line break would end the header and let the rest of the text start another one.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  // One non-ASCII byte is enough to encode the whole line: "Año" becomes "=?UTF-8?B?QcOxbw==?=".
  for (unsigned char c : line)
    if (c >= 0x80)
      return "=?UTF-8?B?" + QByteArray::fromStdString(line).toBase64().toStdString() + "?=";
  return line;
}

// Judged by the last suffix alone, letter case aside; the file's content is not looked at.
const char* mimeType(const std::string& path) {
  const QString suffix = QFileInfo(q(path)).suffix().toLower();
  if (suffix == QStringLiteral("wmf")) return "image/wmf";
  if (suffix == QStringLiteral("pdf")) return "application/pdf";
  if (suffix == QStringLiteral("wsy") || suffix == QStringLiteral("syt") ||
      suffix == QStringLiteral("txt"))
    return "text/plain";
  return "application/octet-stream";
}

void initCurl() {
  // Several threads may send their first mail at once; call_once lets one initialise libcurl while
  // the others wait.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy {
  CURL* h = curl_easy_init();
  ~Easy() { curl_easy_cleanup(h); }
};
struct Mime {
  curl_mime* m;
  explicit Mime(CURL* h) : m(curl_mime_init(h)) {}
  ~Mime() { curl_mime_free(m); }
};
struct List {
  curl_slist* l = nullptr;
  ~List() { curl_slist_free_all(l); }
  void add(const std::string& item) {
    // On failure curl_slist_append returns null and leaves the old list intact, so the result goes
    // to n first and the destructor can still free l. The item's text is copied, so temporaries
    // may be passed.
    curl_slist* n = curl_slist_append(l, item.c_str());
    if (!n) throw MailError("No hay memoria para preparar el correo");
    l = n;
  }
};

// The one choke point for libcurl's setup calls.
void check(CURLcode rc, const char* what) {
  if (rc != CURLE_OK)
    throw MailError(std::string("No se puede preparar el correo (") + what + "): " +
                    curl_easy_strerror(rc));
}

// What the server said last, kept from libcurl's trace of the session:
// only the server's own lines (CURLINFO_HEADER_IN), never what was sent,
// so no credential passes through here.
struct ServerReplies {
  std::string last;
  std::string refusal;  // the last 4xx or 5xx reply: the QUIT after it answers 221
  bool any = false;
  bool inMessage = false;  // the server took DATA (354) and has not answered the message yet
  static int trace(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto* r = static_cast<ServerReplies*>(self);
    if (type != CURLINFO_HEADER_IN) return 0;
    r->any = true;
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A reply of several lines ("250-…", then "250 …") is said by its last.
    if (!line.empty()) r->last = line;
    r->inMessage = line.rfind("354", 0) == 0;
    if (line.size() >= 3 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1])))
      r->refusal = line;
    return 0;
  }
};

// The message for the user after a failed transfer: the reason in Spanish,
// libcurl's own text (OpenSSL's, the system's) after it in brackets for
// whoever runs the server. `server` is host and port only: the settings'
// URL never carries credentials (see sendBundle).
std::string failure(CURLcode rc, const std::string& server, const char* detail, const ServerReplies& said,
                    int timeout) {
  const std::string why = *detail ? detail : curl_easy_strerror(rc);
  const std::string original = " [" + why + "]";
  const std::string cut = said.inMessage ? " mientras recibía el mensaje; el correo no se envió"
                                         : "; el correo no se envió";
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      if (said.any)
        return "El servidor de correo " + server + " no respondió en " + std::to_string(timeout) +
               " segundos; el correo no se envió" + original;
      return "No se puede conectar con el servidor de correo " + server + ": no contestó a tiempo" + original;
    case CURLE_COULDNT_RESOLVE_HOST:
      return "No se puede conectar con el servidor de correo " + server + ": no se encuentra ese nombre" + original;
    case CURLE_COULDNT_CONNECT:
      return "No se puede conectar con el servidor de correo " + server +
             ": la conexión fue rechazada o el servidor no se alcanza" + original;
    case CURLE_LOGIN_DENIED:
      return "El servidor de correo " + server + " rechazó el usuario o la contraseña" +
             (said.refusal.empty() ? original : ": " + said.refusal);
    case CURLE_USE_SSL_FAILED:
      return "El servidor de correo " + server +
             " no ofrece conexión cifrada (STARTTLS); la contraseña no se envía sin cifrar" + original;
    case CURLE_PEER_FAILED_VERIFICATION:
      return "El certificado del servidor de correo " + server + " no es válido o no es de confianza" + original;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return "No se pueden leer los certificados para la conexión cifrada con el servidor de correo " + server +
             original;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
      return "Falló la conexión cifrada con el servidor de correo " + server + original;
    case CURLE_READ_ERROR:
      return "No se puede leer un archivo adjunto del correo" + original;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      // The connection went (reset, closed, the network) without a refusal.
      if (said.refusal.empty()) return "Se cortó la conexión con el servidor de correo " + server + cut + original;
      break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "La dirección del servidor de correo " + server + " no es válida" + original;
    default: break;
  }
  // The server's own code and text say what to do (mailbox full, try
  // later); libcurl's summary of them does not.
  if (!said.refusal.empty()) return "El servidor de correo " + server + " rechazó el mensaje: " + said.refusal;
  return "Falló el envío del correo al servidor " + server + cut + original;
}

}  // namespace

MailSettings loadMailSettings(const std::string& iniPath) {
  MailSettings m;
  const QFileInfo info(q(iniPath));
  if (!info.exists()) return m;
  if (!info.isFile() || !info.isReadable())
    throw MailError("No se puede leer el archivo de configuración " + iniPath + ": " +
                    systemReason(info.isDir() ? EISDIR : EACCES, FileAction::Read));
  QSettings ini(q(iniPath), QSettings::IniFormat);
  if (ini.status() != QSettings::NoError)
    throw MailError("El archivo de configuración " + iniPath + " no se puede leer");
  ini.beginGroup(QStringLiteral("mail"));
  // An unquoted value with commas reads as a list; join it back first.
  auto text = [&](const char* key) {
    const QVariant v = ini.value(QLatin1String(key));
    return v.metaType().id() == QMetaType::QStringList
               ? v.toStringList().join(QStringLiteral(", ")).trimmed()
               : v.toString().trimmed();
  };
  m.url = s(text("url"));
  m.from = s(text("from"));
  m.user = s(text("user"));
  if (const QString t = text("timeout"); !t.isEmpty()) {
    bool ok = false;
    m.timeout = t.toInt(&ok);
    if (!ok || m.timeout <= 0)
      throw MailError("El tiempo de espera del correo ([mail] timeout) debe ser un número de segundos: " + s(t));
  }
  for (const QString& to : text("to").split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (!to.trimmed().isEmpty()) m.to.push_back(s(to.trimmed()));
  return m;
}

void sendBundle(const MailSettings& settings, const std::string& subject, const std::string& body,
                const std::vector<std::string>& attachments, const std::string& messageId) {
  if (trimmed(settings.url).empty())
    throw MailError("No está configurado el servidor de correo ([mail] url)");
  const QUrl url(q(trimmed(settings.url)), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QStringLiteral("smtp") && scheme != QStringLiteral("smtps")) ||
      url.host().isEmpty())
    throw MailError("La dirección del servidor de correo ([mail] url) debe ser smtp://servidor o "
                    "smtps://servidor");
  // A password in the settings file would sit there in the clear.
  if (!url.userInfo().isEmpty())
    throw MailError("La dirección del servidor de correo ([mail] url) no debe llevar usuario ni "
                    "contraseña: el usuario va en [mail] user y la contraseña en la variable de "
                    "entorno VARTU_SMTP_PASSWORD");
  const std::string server =
      s(url.host()) + (url.port() > 0 ? ":" + std::to_string(url.port()) : std::string());
  if (trimmed(settings.from).empty())
    throw MailError("No está configurado el remitente del correo ([mail] from)");
  if (settings.to.empty())
    throw MailError("No hay destinatarios de correo ([mail] to)");
  const std::string from = envelope(settings.from, "from");
  std::vector<std::string> to;
  for (const std::string& t : settings.to) to.push_back(envelope(t, "to"));
  if (hasControl(settings.user))
    throw MailError("El usuario del servidor de correo ([mail] user) no es válido");
  const char* password = nullptr;
  if (!settings.user.empty()) {
    password = std::getenv(kPasswordVariable);
    if (!password)
      throw MailError("Falta la contraseña del servidor de correo: defina la variable de entorno "
                      "VARTU_SMTP_PASSWORD");
  }
  for (const std::string& path : attachments) {
    const QFileInfo f(q(path));
    if (!f.isFile() || !f.isReadable())
      throw MailError("No se puede leer el archivo adjunto " + path);
  }

  initCurl();
  Easy easy;
  if (!easy.h) throw MailError("No se puede preparar el correo");
  CURL* h = easy.h;
  char error[CURL_ERROR_SIZE] = {};
  check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error), "errores");
  check(curl_easy_setopt(h, CURLOPT_URL, s(url.toString(QUrl::FullyEncoded)).c_str()), "url");
  check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps"), "protocolos");
  check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "señales");
  const long timeout = settings.timeout > 0 ? settings.timeout : 60;
  check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, std::min(timeout, 30L)), "espera");
  // A stalled server fails the send instead of hanging the report's thread.
  check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L), "espera");
  check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout), "espera");
  // Each of the server's answers (the one after DATA above all) is awaited
  // this long at most.
  check(curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout), "espera");
  ServerReplies said;
  check(curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &ServerReplies::trace), "respuestas");
  check(curl_easy_setopt(h, CURLOPT_DEBUGDATA, &said), "respuestas");
  check(curl_easy_setopt(h, CURLOPT_VERBOSE, 1L), "respuestas");
  if (password) {
    check(curl_easy_setopt(h, CURLOPT_USERNAME, settings.user.c_str()), "usuario");
    check(curl_easy_setopt(h, CURLOPT_PASSWORD, password), "contraseña");
    // Never a login in the clear: smtp:// must upgrade with STARTTLS.
    if (scheme == QStringLiteral("smtp"))
      check(curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)), "cifrado");
  } else if (scheme == QStringLiteral("smtp")) {
    check(curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY)), "cifrado");
  }

  check(curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str()), "remitente");
  List rcpt;
  for (const std::string& t : to) rcpt.add(t);
  check(curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.l), "destinatarios");

  List headers;
  headers.add("Date: " + s(QDateTime::currentDateTime().toString(Qt::RFC2822Date)));
  headers.add("From: " + trimmed(settings.from));
  std::string toLine;
  for (const std::string& t : settings.to) toLine += (toLine.empty() ? "" : ", ") + trimmed(t);
  headers.add("To: " + toLine);
  headers.add("Subject: " + headerText(subject));
  if (!messageId.empty()) {
    if (hasControl(messageId) || messageId.front() != '<' || messageId.back() != '>' ||
        messageId.find('@') == std::string::npos)
      throw MailError("El identificador del mensaje no es válido: " + messageId);
    headers.add("Message-ID: " + messageId);
  }
  check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.l), "cabeceras");

  Mime mime(h);
  if (!mime.m) throw MailError("No se puede preparar el correo");
  // Mail lines end in CRLF; a bare LF would reach the reader as "=0A".
  std::string crlf;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) crlf += '\r';
    crlf += body[i];
  }
  curl_mimepart* text = curl_mime_addpart(mime.m);
  check(curl_mime_data(text, crlf.data(), crlf.size()), "texto");
  check(curl_mime_type(text, "text/plain; charset=UTF-8"), "texto");
  check(curl_mime_encoder(text, "quoted-printable"), "texto");
  for (const std::string& path : attachments) {
    curl_mimepart* part = curl_mime_addpart(mime.m);
    check(curl_mime_filedata(part, path.c_str()), "adjunto");
    check(curl_mime_type(part, mimeType(path)), "adjunto");
    check(curl_mime_encoder(part, "base64"), "adjunto");
  }
  check(curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.m), "mensaje");

  const CURLcode rc = curl_easy_perform(h);
  // The trace reads `said`, which goes before the handle does.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, nullptr);
  if (rc != CURLE_OK) {
    // libcurl keeps the connection and, as it lets go of it, says QUIT and
    // awaits the answer as long again: a server that has been silent for
    // the whole time given has had its time, so the time said is the time
    // waited. The session failed; the connection just closes.
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK && fd != CURL_SOCKET_BAD) ::shutdown(fd, SHUT_RDWR);
    throw MailError(failure(rc, server, error, said, static_cast<int>(timeout)));
  }
}

}  // namespace vartu::host
