#pragma once
// A tiny SMTP server for tests: 127.0.0.1 on an ephemeral port, one session
// at a time on its own thread, never running longer than its time limit.
// It records every command line and, per accepted message, MAIL FROM, the
// accepted RCPT TO addresses and the DATA (dot-unstuffed, CRLF lines).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vartu::test {

class SmtpServer {
 public:
  struct Message {
    std::string from;
    std::vector<std::string> rcpt;
    std::string data;
  };
  struct Options {
    // Addresses answered with 550 at RCPT TO; "*" refuses everyone.
    std::vector<std::string> refuseRcpt;
    // The reply to a complete message; blank: "250 2.0.0 OK" and kept.
    std::string afterData;
    // No reply at all to a complete message: the server stalls.
    bool stallAfterData = false;
    // A slow server: it takes this long before it answers a complete message.
    std::chrono::milliseconds slowAfterData{0};
    // Where the server goes away without a reply: at "EHLO", "MAIL" or
    // "RCPT", in the middle of the message ("BODY") or after its last line
    // ("END"); with `reset`, by a TCP reset rather than a close.
    std::string dropAt;
    bool reset = false;
    // Counted from construction, not per session, so it covers the whole life of the server.
    std::chrono::seconds limit{20};
  };

  SmtpServer() : SmtpServer(Options{}) {}
  explicit SmtpServer(Options options) : options_(std::move(options)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_ < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port stays 0 from the zeroed struct, so the kernel picks a free one at bind() and
    // getsockname() reads it back.
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(listen_);
      throw std::runtime_error("bind");
    }
    port_ = ntohs(a.sin_port);
    deadline_ = std::chrono::steady_clock::now() + options_.limit;
    // Started last, because run() uses the listening socket and the deadline at once.
    thread_ = std::thread([this] { run(); });
  }
  // Joins before closing, since the thread still polls listen_. The 50 ms polls let it notice
  // stop_ soon, even in the middle of a session.
  ~SmtpServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }

  std::vector<Message> messages() const {
    std::lock_guard l(m_);
    return messages_;
  }
  std::vector<std::string> commands() const {
    std::lock_guard l(m_);
    return commands_;
  }

  // A loopback port with nothing listening on it.
  static int closedPort() {
    // Binding reserves a free port just long enough to learn its number; without listen(), no
    // connection can be accepted on it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

 private:
  bool expired() const { return stop_ || std::chrono::steady_clock::now() > deadline_; }

  void run() {
    while (!expired()) {
      pollfd p{listen_, POLLIN, 0};
      // The short timeout returns control to expired(); a blocking accept() would keep the
      // destructor waiting in join().
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      session(fd);
      ::close(fd);
    }
  }

  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
  // would by default end the test process.
  static void send(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

  // The session ends here; the caller closes the socket, by a reset if asked.
  void drop(int fd) {
    if (!options_.reset) return;
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }

  // One line without its CRLF; nullopt when the client went away or time ran out.
  std::optional<std::string> line(int fd, std::string& buffer) {
    for (;;) {
      // The buffer belongs to the session and outlives each call. If "NOOP\r\nQU" arrives, "NOOP"
      // is returned and "QU" waits for the rest, so split and pipelined commands both work.
      if (const size_t eol = buffer.find("\r\n"); eol != std::string::npos) {
        std::string l = buffer.substr(0, eol);
        buffer.erase(0, eol + 2);
        return l;
      }
      if (expired()) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  // "MAIL FROM:<a@b> SIZE=10" gives "a@b": cut after the colon, skip blanks, stop at the next
  // space, drop the brackets. The null sender "<>" gives an empty string.
  static std::string address(const std::string& command) {
    std::string a = command.substr(command.find(':') + 1);
    a.erase(0, a.find_first_not_of(' '));
    a = a.substr(0, a.find(' '));
    if (a.size() >= 2 && a.front() == '<' && a.back() == '>') a = a.substr(1, a.size() - 2);
    return a;
  }

  void session(int fd) {
    std::string buffer;
    Message current;
    send(fd, "220 localhost ESMTP prueba\r\n");
    while (auto l = line(fd, buffer)) {
      {
        std::lock_guard lock(m_);
        commands_.push_back(*l);
      }
      std::string verb = l->substr(0, 4);
      std::transform(verb.begin(), verb.end(), verb.begin(), ::toupper);
      if (verb == options_.dropAt) return drop(fd);
      if (verb == "EHLO") {
        send(fd, "250-localhost\r\n250 8BITMIME\r\n");
      } else if (verb == "HELO" || verb == "NOOP") {
        send(fd, "250 OK\r\n");
      } else if (verb == "RSET") {
        current = {};
        send(fd, "250 OK\r\n");
      } else if (verb == "MAIL") {
        current = {address(*l), {}, {}};
        send(fd, "250 OK\r\n");
      } else if (verb == "RCPT") {
        const std::string a = address(*l);
        const auto& r = options_.refuseRcpt;
        if (std::find(r.begin(), r.end(), a) != r.end() || std::find(r.begin(), r.end(), "*") != r.end()) {
          send(fd, "550 5.1.1 Usuario desconocido\r\n");
        } else {
          current.rcpt.push_back(a);
          send(fd, "250 OK\r\n");
        }
      } else if (verb == "DATA") {
        if (current.rcpt.empty()) {
          send(fd, "503 5.5.1 Sin destinatarios\r\n");
          continue;
        }
        send(fd, "354 Fin con <CR><LF>.<CR><LF>\r\n");
        std::string data;
        bool complete = false;
        while (auto d = line(fd, buffer)) {
          if (options_.dropAt == "BODY") return drop(fd);
          if (*d == ".") {
            complete = true;
            break;
          }
          data += (d->rfind("..", 0) == 0 ? d->substr(1) : *d) + "\r\n";
        }
        if (!complete) return;
        if (options_.dropAt == "END") return drop(fd);
        if (options_.stallAfterData) {
          while (line(fd, buffer)) {
          }
          return;
        }
        if (!options_.afterData.empty()) {
          send(fd, options_.afterData + "\r\n");
          current = {};
          continue;
        }
        current.data = std::move(data);
        for (auto until = std::chrono::steady_clock::now() + options_.slowAfterData;
             std::chrono::steady_clock::now() < until && !expired();)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        {
          std::lock_guard lock(m_);
          messages_.push_back(current);
        }
        current = {};
        send(fd, "250 2.0.0 OK\r\n");
      } else if (verb == "QUIT") {
        send(fd, "221 Adiós\r\n");
        return;
      } else {
        send(fd, "502 5.5.2 Orden desconocida\r\n");
      }
    }
  }

  Options options_;
  int listen_ = -1;
  int port_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards messages_ and commands_, written by the server thread and read by the test; mutable so
  // the const accessors can lock it.
  mutable std::mutex m_;
  std::vector<Message> messages_;
  std::vector<std::string> commands_;
};

}  // namespace vartu::test
