#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

#include "smtp_server.h"
#include "vartu/host/mail.h"

using namespace vartu::host;
using vartu::test::SmtpServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::string headerValue(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ":";
  const size_t at = ("\r\n" + head).find(key);
  if (at == std::string::npos) return {};
  std::string v = head.substr(at + name.size() + 1);
  // Unfold continuation lines.
  size_t end = 0;
  while ((end = v.find("\r\n", end)) != std::string::npos && end + 2 < v.size() &&
         (v[end + 2] == ' ' || v[end + 2] == '\t'))
    v.erase(end, 2);
  v = v.substr(0, v.find("\r\n"));
  v.erase(0, v.find_first_not_of(" \t"));
  return v;
}

std::string parameter(const std::string& header, const std::string& name) {
  const size_t at = header.find(name + "=");
  if (at == std::string::npos) return {};
  std::string v = header.substr(at + name.size() + 1);
  if (!v.empty() && v.front() == '"') return v.substr(1, v.find('"', 1) - 1);
  return v.substr(0, v.find_first_of("; \t"));
}

QByteArray fromQuotedPrintable(const std::string& text) {
  QByteArray out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
    } else if (text.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;  // soft line break
    } else {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

// The parts of a multipart message: file name (the text part "(texto)") ->
// decoded content.
std::map<std::string, QByteArray> attachmentsOf(const std::string& data) {
  std::map<std::string, QByteArray> out;
  const std::string head = data.substr(0, data.find("\r\n\r\n"));
  const std::string boundary = parameter(headerValue(head, "Content-Type"), "boundary");
  if (boundary.empty()) return out;
  const std::string delimiter = "\r\n--" + boundary;
  size_t at = data.find(delimiter);
  while (at != std::string::npos) {
    const size_t start = data.find("\r\n", at + delimiter.size());
    const size_t next = data.find(delimiter, at + delimiter.size());
    if (start == std::string::npos || next == std::string::npos) break;
    const std::string part = data.substr(start + 2, next - start - 2);
    const size_t split = part.find("\r\n\r\n");
    const std::string partHead = part.substr(0, split);
    std::string name = parameter(headerValue(partHead, "Content-Disposition"), "filename");
    if (name.empty()) name = "(texto)";
    const std::string body = part.substr(split + 4);
    const std::string encoding = headerValue(partHead, "Content-Transfer-Encoding");
    out[name] = encoding == "base64"             ? QByteArray::fromBase64(QByteArray::fromStdString(body))
                : encoding == "quoted-printable" ? fromQuotedPrintable(body)
                                                 : QByteArray::fromStdString(body);
    at = next;
  }
  return out;
}

class Mail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    if (const char* p = std::getenv("VARTU_SMTP_PASSWORD")) password_ = p;
    unsetenv("VARTU_SMTP_PASSWORD");
  }
  void TearDown() override {
    if (password_) setenv("VARTU_SMTP_PASSWORD", password_->c_str(), 1);
    else unsetenv("VARTU_SMTP_PASSWORD");
  }
  std::string file(const char* name, const QByteArray& content) {
    const QString path = dir_.filePath(QString::fromUtf8(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path.toStdString();
  }
  static MailSettings settings(const SmtpServer& server) {
    return {server.url(), "Vartu <informes@example.com>", {"jefe@example.com"}, ""};
  }
  QTemporaryDir dir_;
  std::optional<std::string> password_;
};

TEST_F(Mail, MessageArrivesWithEveryAttachment) {
  SmtpServer server;
  QByteArray page1("\xD7\xCD\xC6\x9A\x00\x00", 6);
  page1 += QByteArray(5000, '\x01') + QByteArray("\r\n.\r\n", 5) + QByteArray(3, '\0');
  const QByteArray page2 = QByteArray(70000, '\xFF');
  const QByteArray manifest = "#REPORT,AT(365,1292,8115,7698),PAPER(PAPER:LETTER)\r\n";
  const std::vector<std::string> files = {file("base001.wmf", page1), file("base002.wmf", page2),
                                          file("base.wsy", manifest)};
  // A line of a lone "." would end the DATA early unless it is stuffed.
  sendBundle(settings(server), "Informe Vartu:RptTCO – Página 1",
             "Adjunto el informe.\n.\nÚltima línea", files);

  const auto messages = server.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, "informes@example.com");
  EXPECT_THAT(messages[0].rcpt, ElementsAre("jefe@example.com"));
  const std::string& data = messages[0].data;
  const std::string head = data.substr(0, data.find("\r\n\r\n"));
  EXPECT_EQ(headerValue(head, "To"), "jefe@example.com");
  EXPECT_EQ(headerValue(head, "From"), "Vartu <informes@example.com>");
  const std::string subject = headerValue(head, "Subject");
  ASSERT_EQ(subject.rfind("=?UTF-8?B?", 0), 0u) << subject;
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(subject.substr(10, subject.size() - 12)))
                .toStdString(),
            "Informe Vartu:RptTCO – Página 1");

  const auto attached = attachmentsOf(data);
  ASSERT_EQ(attached.size(), 4u);
  EXPECT_EQ(attached.at("(texto)").toStdString(), "Adjunto el informe.\r\n.\r\nÚltima línea");
  EXPECT_EQ(attached.at("base001.wmf"), page1);
  EXPECT_EQ(attached.at("base002.wmf"), page2);
  EXPECT_EQ(attached.at("base.wsy"), manifest);
}

TEST_F(Mail, SeveralRecipientsGetOneMessage) {
  SmtpServer server;
  MailSettings s = settings(server);
  s.to = {"a@example.com", "Jefe <b@example.com>", "c@example.com"};
  sendBundle(s, "Informe", "", {file("base001.wmf", "x")});
  const auto messages = server.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0].rcpt, ElementsAre("a@example.com", "b@example.com", "c@example.com"));
  EXPECT_EQ(headerValue(messages[0].data, "To"), "a@example.com, Jefe <b@example.com>, c@example.com");
}

TEST_F(Mail, RefusedRecipientIsAnError) {
  for (const char* refused : {"*", "b@example.com"}) {
    SmtpServer server({.refuseRcpt = {refused}});
    MailSettings s = settings(server);
    s.to = {"a@example.com", "b@example.com"};
    try {
      sendBundle(s, "Informe", "", {file("base001.wmf", "x")});
      ADD_FAILURE() << "sent although the server refused " << refused;
    } catch (const MailError& e) {
      // The server's own reply, not libcurl's summary of it nor the 221 to QUIT.
      EXPECT_THAT(e.what(), HasSubstr("rechazó el mensaje: 550 5.1.1 Usuario desconocido")) << e.what();
    }
    EXPECT_TRUE(server.messages().empty());
  }
}

// What the server answers to the message itself reaches the user with its
// code and text; a server that stops answering is given up after the
// stated time, and said to be silent, not unreachable.
TEST_F(Mail, RepliesAfterTheMessageKeepTheirCodeAndTextAndSilenceHasATimeLimit) {
  struct Case {
    SmtpServer::Options server;
    std::string said;
  } cases[] = {
      {{.afterData = "451 4.3.0 Buzón temporalmente no disponible"},
       "rechazó el mensaje: 451 4.3.0 Buzón temporalmente no disponible"},
      {{.afterData = "552 5.3.4 Mensaje demasiado grande"}, "rechazó el mensaje: 552 5.3.4 Mensaje demasiado grande"},
      {{.stallAfterData = true}, "no respondió en 2 segundos; el correo no se envió"},
  };
  for (Case& c : cases) {
    SmtpServer server(c.server);
    MailSettings s = settings(server);
    s.timeout = 2;
    const auto start = std::chrono::steady_clock::now();
    try {
      sendBundle(s, "Informe", "", {file("base001.wmf", "x")});
      ADD_FAILURE() << "reported as sent: " << c.said;
    } catch (const MailError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.said)) << e.what();
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("Weird"))) << e.what();
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("No se puede conectar"))) << e.what();
    }
    // A silent server is given up once its time is over, and the time
    // said is the time waited (libcurl's QUIT used to wait as long again).
    const auto waited = std::chrono::steady_clock::now() - start;
    if (c.server.stallAfterData) {
      EXPECT_GE(waited, std::chrono::seconds(2));
    }
    EXPECT_LT(waited, std::chrono::milliseconds(3500)) << c.said;
    EXPECT_TRUE(server.messages().empty());
  }
}

// A server that goes away (closes, resets) is said to have cut the
// connection, in Spanish, never as a refusal of the message; libcurl's own
// text follows between brackets.
TEST_F(Mail, AServerThatGoesAwayIsSaidToHaveCutTheConnection) {
  struct Case {
    std::string at;
    bool reset;
    std::string said;
  } cases[] = {
      {"EHLO", false, "Se cortó la conexión con el servidor de correo 127.0.0.1:"},
      {"MAIL", true, "Se cortó la conexión con el servidor de correo 127.0.0.1:"},
      {"BODY", false, " mientras recibía el mensaje; el correo no se envió ["},
      {"BODY", true, " mientras recibía el mensaje; el correo no se envió ["},
      {"END", true, " mientras recibía el mensaje; el correo no se envió ["},
  };
  // Attachments large enough that the message is still being sent as the
  // server goes.
  const std::string big = file("base001.wmf", QByteArray(4 << 20, 'x'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at + (c.reset ? " (reset)" : ""));
    SmtpServer server({.dropAt = c.at, .reset = c.reset});
    try {
      sendBundle(settings(server), "Informe", "", {big});
      ADD_FAILURE() << "reported as sent";
    } catch (const MailError& e) {
      const std::string what = e.what();
      EXPECT_THAT(what, HasSubstr(c.said)) << what;
      EXPECT_THAT(what, ::testing::Not(HasSubstr("rechazó"))) << what;
      EXPECT_EQ(what.back(), ']') << what;
    }
    EXPECT_TRUE(server.messages().empty());
  }
  // A TLS handshake with a server that speaks none: OpenSSL's text follows.
  SmtpServer plain;
  MailSettings s = settings(plain);
  s.url = "smtps://127.0.0.1:" + std::to_string(plain.port());
  try {
    sendBundle(s, "Informe", "", {});
    ADD_FAILURE() << "sent over TLS to a server without it";
  } catch (const MailError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Falló la conexión cifrada con el servidor de correo 127.0.0.1:")) << e.what();
    EXPECT_EQ(std::string(e.what()).back(), ']') << e.what();
  }
}

TEST_F(Mail, UnreachableServerIsAnError) {
  MailSettings s{"smtp://127.0.0.1:" + std::to_string(SmtpServer::closedPort()),
                 "informes@example.com", {"jefe@example.com"}, ""};
  try {
    sendBundle(s, "Informe", "", {});
    FAIL() << "sent to a closed port";
  } catch (const MailError& e) {
    EXPECT_THAT(e.what(), HasSubstr("No se puede conectar con el servidor de correo 127.0.0.1:"));
    EXPECT_THAT(e.what(), HasSubstr("la conexión fue rechazada")) << e.what();  // not libcurl's English
  }
}

// The password never crosses the network in the clear: without STARTTLS on
// smtp:// the send stops before any AUTH, and nothing is delivered.
TEST_F(Mail, LoginNeedsAnEncryptedConnection) {
  SmtpServer server;
  MailSettings s = settings(server);
  s.user = "informes";
  setenv("VARTU_SMTP_PASSWORD", "secreto-de-prueba", 1);
  try {
    sendBundle(s, "Informe", "", {});
    FAIL() << "logged in over a plain connection";
  } catch (const MailError& e) {
    EXPECT_THAT(e.what(), HasSubstr("STARTTLS"));
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("secreto-de-prueba")));
  }
  for (const std::string& c : server.commands()) {
    EXPECT_THAT(c, ::testing::Not(HasSubstr("AUTH")));
    EXPECT_THAT(c, ::testing::Not(HasSubstr("MAIL")));
  }
  EXPECT_TRUE(server.messages().empty());
}

// Settings that cannot work are refused before anything is sent, even with a
// live server at hand.
TEST_F(Mail, IncompleteOrUnsafeSettingsAreRefused) {
  SmtpServer server;
  const std::string port = std::to_string(server.port());
  const std::string page = file("base001.wmf", "x");
  struct Case {
    MailSettings settings;
    std::vector<std::string> attachments;
    const char* message;
  } cases[] = {
      {{"", "a@example.com", {"b@example.com"}, ""}, {page}, "[mail] url"},
      {{"http://127.0.0.1:" + port, "a@example.com", {"b@example.com"}, ""}, {page}, "smtp://"},
      {{"smtp://u:clave@127.0.0.1:" + port, "a@example.com", {"b@example.com"}, ""}, {page},
       "VARTU_SMTP_PASSWORD"},
      {{server.url(), "", {"b@example.com"}, ""}, {page}, "[mail] from"},
      {{server.url(), "a@example.com", {}, ""}, {page}, "[mail] to"},
      {{server.url(), "a@example.com", {"b@example.com>\r\nRCPT TO:<c@example.com"}, ""}, {page},
       "no es válida"},
      {{server.url(), "a@example.com", {"sin-arroba"}, ""}, {page}, "no es válida"},
      {{server.url(), "a@example.com", {"b@example.com"}, "informes"}, {page},
       "VARTU_SMTP_PASSWORD"},
      {{server.url(), "a@example.com", {"b@example.com"}, ""}, {page, page + ".falta"},
       "base001.wmf.falta"},
  };
  for (const auto& c : cases) {
    try {
      sendBundle(c.settings, "Informe", "", c.attachments);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const MailError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("clave")));
    }
  }
  EXPECT_TRUE(server.commands().empty());
}

TEST_F(Mail, SettingsFromTheIniFile) {
  const std::string ini = file("vartu.conf",
                               "[mail]\n"
                               "url = smtps://correo.example.com:465\n"
                               "from = Vartu <informes@example.com>\n"
                               "to = jefe@example.com, taller@example.com ,\n"
                               "user = informes\n"
                               "timeout = 90\n"
                               "[otra]\n"
                               "url = nada\n");
  const MailSettings s = loadMailSettings(ini);
  EXPECT_EQ(s.url, "smtps://correo.example.com:465");
  EXPECT_EQ(s.from, "Vartu <informes@example.com>");
  EXPECT_THAT(s.to, ElementsAre("jefe@example.com", "taller@example.com"));
  EXPECT_EQ(s.user, "informes");
  EXPECT_EQ(s.timeout, 90);

  const MailSettings one = loadMailSettings(file("one.conf", "[mail]\nto=solo@example.com\n"));
  EXPECT_THAT(one.to, ElementsAre("solo@example.com"));
  EXPECT_TRUE(one.url.empty());
  EXPECT_EQ(one.timeout, 60);
  EXPECT_THROW(loadMailSettings(file("bad.conf", "[mail]\ntimeout=pronto\n")), MailError);

  const MailSettings none = loadMailSettings(ini + ".no-existe");
  EXPECT_TRUE(none.url.empty());
  EXPECT_TRUE(none.to.empty());
}

// The commented sample that the README shows and the package installs
// reads as it says.
TEST(MailSample, TheSampleSettingsFileReadsAsItsCommentsSay) {
  vartu::host::MailSettings m = vartu::host::loadMailSettings(VARTU_SOURCE_DIR "/data/vartu.conf");
  EXPECT_EQ(m.url, "smtp://correo.empresa.example:587");
  EXPECT_EQ(m.from, "informes@empresa.example");
  EXPECT_THAT(m.to, testing::ElementsAre("jefe.taller@empresa.example", "mantenimiento@empresa.example"));
  EXPECT_EQ(m.user, "informes");
  EXPECT_EQ(m.timeout, 60);
}

}  // namespace
