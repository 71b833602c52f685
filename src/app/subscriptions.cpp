// Subscriptions from the command line, and the worker that runs them.
//
// A worker runs each run as `vartu run` itself, in a child process of this
// same program in a folder of its own: the same code path gives the same
// bytes, each report starts from a clean context (context variables are one
// copy per process), and a report that crashes costs one attempt, not the
// worker. The worker holds the run by a lease it renews while the child
// runs; no transaction stays open meanwhile.
#include "subscriptions.h"
#include "usage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "vartu/host/demo.h"
#include "vartu/host/mail.h"
#include "vartu/host/postgres_library.h"
#include "vartu/host/subscription_rules.h"
#include "vartu/host/subscriptions.h"
#include "vartu/host/text.h"
#include "vartu/runtime/entry.h"
#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/leftovers.h"

namespace vartu::app {

namespace fs = std::filesystem;
using namespace vartu::host::subs;
using host::lowerText;
using host::trimText;

namespace {

// `data` written whole to `fd`: 0, or the system's reason it could not be.
int writeAll(int fd, std::string_view data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) done += size_t(n);
    else if (n == 0) return ENOSPC;
    else if (errno != EINTR) return errno;
  }
  return 0;
}

// `vartu VERB --help`: that verb's part of vartu --help.
bool askedHelp(const std::vector<std::string>& args, const char* verb) {
  if (std::none_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; })) return false;
  std::fputs(verbHelp(verb).c_str(), stdout);
  return true;
}

struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A stored output's name, which comes from the database: a plain file
// name, so that the file goes only into the folder it is written to.
bool plainFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string readFile(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec))
    throw std::runtime_error(fileFailure(FileAction::Read, path) + ": " + systemReason(EISDIR, FileAction::Read));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fileFailure(FileAction::Read, path) + ": " + systemReason(errno));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "2025-01-06 07:00" (this machine's local time), "2025-01-06T06:00:00Z",
// or seconds since 1970.
int64_t parseInstant(const std::string& text) {
  const std::string t = trimText(text);
  // Eighteen digits always fit in 64 bits; more is no instant we can mean.
  if (!t.empty() && t.size() <= 18 &&
      std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::stoll(t);
  for (const char* f : {"yyyy-MM-ddTHH:mm:ssZ", "yyyy-MM-ddTHH:mmZ"}) {
    QDateTime d = QDateTime::fromString(QString::fromStdString(t), QString::fromLatin1(f));
    if (d.isValid()) {
      d.setTimeZone(QTimeZone::utc());
      return d.toSecsSinceEpoch();
    }
  }
  for (const char* f : {"yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss"}) {
    QDateTime d = QDateTime::fromString(QString::fromStdString(t), QString::fromLatin1(f));
    if (d.isValid()) return d.toSecsSinceEpoch();
  }
  throw Usage("fecha y hora no válidas: " + text + " (2025-01-06 07:00, 2025-01-06T06:00:00Z o segundos desde 1970)");
}

std::string utcText(int64_t t) {
  return QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
}

std::string sizeText(int64_t bytes) {
  char b[32];
  if (bytes < 10 * 1024) std::snprintf(b, sizeof b, "%lld B", static_cast<long long>(bytes));
  else if (bytes < 10LL * 1024 * 1024) std::snprintf(b, sizeof b, "%lld KB", static_cast<long long>(bytes / 1024));
  else std::snprintf(b, sizeof b, "%lld MB", static_cast<long long>(bytes / (1024 * 1024)));
  return b;
}

// Options shared by every verb: where the database is.
struct Common {
  std::string db = "vartu-demo.sqlite";
  bool named = false;
};

// A database named with --db must exist; the demo base is made on first
// use, as vartu run makes it.
std::unique_ptr<Store> openStore(const Common& c) {
  if (!host::isPostgresUri(c.db) && !fs::exists(c.db)) {
    if (c.named) throw std::runtime_error("no existe la base de datos " + c.db);
    host::buildDemoDatabase(c.db, 200);
  }
  return Store::open(c.db);
}

// Reads the arguments after the verb: --name value pairs and the words
// left, in order.
struct Args {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> flags;

  Args(const std::vector<std::string>& a, size_t from, const std::vector<std::string>& valued,
       const std::vector<std::string>& bare) {
    for (size_t i = from; i < a.size(); ++i) {
      if (a[i].rfind("--", 0) != 0) {
        words.push_back(a[i]);
        continue;
      }
      if (std::find(bare.begin(), bare.end(), a[i]) != bare.end()) {
        flags.push_back(a[i]);
        continue;
      }
      if (std::find(valued.begin(), valued.end(), a[i]) == valued.end()) throw Usage("opción desconocida: " + a[i]);
      if (i + 1 >= a.size() || isOption(a[i + 1])) throw Usage("falta el valor de " + a[i]);
      options.emplace_back(a[i], a[i + 1]);
      ++i;
    }
  }
  std::optional<std::string> get(const std::string& name) const {
    std::optional<std::string> v;
    for (const auto& [k, value] : options)
      if (k == name) v = value;
    return v;
  }
  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> v;
    for (const auto& [k, value] : options)
      if (k == name) v.push_back(value);
    return v;
  }
  bool has(const std::string& flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
  Common common() const {
    Common c;
    if (auto d = get("--db")) {
      c.db = *d;
      c.named = true;
    }
    return c;
  }
};

// The shared rules' refusals are usage errors here.
template <class F>
auto asUsage(F&& check) -> decltype(check()) {
  try {
    return check();
  } catch (const std::invalid_argument& e) {
    throw Usage(e.what());
  }
}

// A criterion is refused now, not by three failed runs later.
void checkCriteria(const std::string& entry, const std::string& line) {
  asUsage([&] { app::checkCriterion(entry, line); });
}

const std::vector<std::string> kSubscriptionOptions = {"--db",   "--schedule", "--zone", "--set",   "--events",
                                                       "--dest", "--to",       "--user", "--app",   "--group",
                                                       "--query", "--keep"};

// What the options of add or change say, over `s`.
void applyOptions(const Args& a, Subscription& s, bool adding) {
  const std::string zone = a.get("--zone").value_or(adding ? "" : s.schedule.zone);
  if (auto sc = a.get("--schedule")) s.schedule = parseSchedule(*sc, zone);
  else if (a.get("--zone")) s.schedule = parseSchedule(s.schedule.frequencyText(), s.schedule.timeText(), s.schedule.daysText(), zone);
  else if (adding) throw Usage("falta --schedule (\"diaria 07:00\", \"semanal lu,ju 07:00\", \"mensual 31 06:00\")");
  std::vector<std::string> sets = a.all("--set");
  if (!sets.empty()) {
    s.criteria.clear();
    for (const std::string& line : sets) {
      checkCriteria(s.entry, line);
      s.criteria += line + "\n";
    }
  }
  if (auto e = a.get("--events")) s.events = e->empty() ? "" : readFile(*e);
  if (auto d = a.get("--dest")) s.destination = asUsage([&] { return canonicalDestination(*d); });
  if (auto t = a.get("--to")) s.recipients = asUsage([&] { return checkRecipients(*t); });
  if (auto u = a.get("--user")) s.user = *u;
  if (auto u = a.get("--app")) s.app = *u;
  if (auto u = a.get("--group")) s.group = *u;
  if (auto q = a.get("--query")) s.query = trimText(*q);
  if (auto k = a.get("--keep")) s.keepDays = asUsage([&] { return checkKeepDays(*k); });
}

// A data-driven subscription's query is prepared now, not run: its
// columns are refused here rather than by three failed runs later.
void checkQuery(Store& store, const Subscription& s) {
  if (s.query.empty()) return;
  const std::vector<std::string> columns = queryColumnsOf(store, s.query);
  asUsage([&] { app::checkQueryColumns(s.entry, columns); });
}

int subscribe(const std::vector<std::string>& args) {
  if (askedHelp(args, "subscribe")) return 0;
  if (args.empty()) throw Usage("vartu subscribe espera add, change, list, pause, resume o remove");
  const std::string verb = args[0];
  if (verb == "add") {
    Args a(args, 1, kSubscriptionOptions, {"--paused"});
    if (a.words.size() != 2) throw Usage("vartu subscribe add espera NOMBRE y ENTRADA");
    Subscription s;
    s.name = a.words[0];
    asUsage([&] { checkName(s.name); });
    s.entry = canonicalEntry(a.words[1]);
    applyOptions(a, s, true);
    s.active = !a.has("--paused");
    s.since = nowSeconds();
    auto store = openStore(a.common());
    checkQuery(*store, s);
    store->add(s);
    std::optional<int64_t> next = nextRun(s, s.since);
    std::printf("Suscripción %s: %s, %s%s\n", s.name.c_str(), s.entry.c_str(), describe(s.schedule).c_str(),
                s.active && next ? (", próxima " + localText(*next, s.schedule.zone)).c_str() : s.active ? "" : ", en pausa");
    return 0;
  }
  if (verb == "change") {
    Args a(args, 1, kSubscriptionOptions, {});
    if (a.words.size() != 1) throw Usage("vartu subscribe change espera NOMBRE");
    auto store = openStore(a.common());
    std::optional<Subscription> s = store->find(a.words[0]);
    if (!s) throw std::runtime_error("no existe la suscripción " + a.words[0]);
    applyOptions(a, *s, false);
    // A new schedule counts from now: a time already past today does not run at once.
    if (a.get("--schedule") || a.get("--zone")) s->since = nowSeconds();
    if (a.get("--query")) checkQuery(*store, *s);
    store->replace(*s);
    std::printf("Suscripción %s cambiada: %s\n", s->name.c_str(), describe(s->schedule).c_str());
    return 0;
  }
  if (verb == "pause" || verb == "resume" || verb == "remove") {
    Args a(args, 1, {"--db"}, {});
    if (a.words.size() != 1) throw Usage("vartu subscribe " + verb + " espera NOMBRE");
    auto store = openStore(a.common());
    if (verb == "remove") {
      if (!store->remove(a.words[0])) throw std::runtime_error("no existe la suscripción " + a.words[0]);
      std::printf("Suscripción %s eliminada, con sus ejecuciones y salidas\n", a.words[0].c_str());
      return 0;
    }
    std::optional<Subscription> s = store->find(a.words[0]);
    if (!s) throw std::runtime_error("no existe la suscripción " + a.words[0]);
    setActive(*s, verb == "resume", nowSeconds());
    store->replace(*s);
    std::printf("Suscripción %s %s\n", s->name.c_str(), s->active ? "reanudada" : "en pausa");
    return 0;
  }
  if (verb == "list") {
    Args a(args, 1, {"--db"}, {});
    if (!a.words.empty()) throw Usage("vartu subscribe list no espera " + a.words[0]);
    auto store = openStore(a.common());
    const int64_t now = nowSeconds();
    std::printf("NOMBRE\tENTRADA\tCALENDARIO\tESTADO\tPRÓXIMA\tDESTINO\tDESTINATARIOS\tUSUARIO\tCONSULTA\tCRITERIOS\n");
    for (const Subscription& s : store->list()) {
      std::optional<int64_t> next = nextRun(s, now);
      // Relative dates as the next run will have them (paused: as today's would).
      const std::string criteria = describeCriteria(s, next.value_or(now));
      std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", s.name.c_str(), s.entry.c_str(),
                  describe(s.schedule).c_str(), s.active ? "activa" : "en pausa",
                  next ? localText(*next, s.schedule.zone).c_str() : "-", s.destination.c_str(),
                  s.recipients.empty() ? "-" : s.recipients.c_str(), s.user.c_str(), s.query.empty() ? "-" : "sí",
                  criteria.empty() ? "-" : criteria.c_str());
    }
    return 0;
  }
  throw Usage("vartu subscribe: add, change, list, pause, resume o remove (no " + verb + ")");
}

int outputs(const std::vector<std::string>& args) {
  if (askedHelp(args, "outputs")) return 0;
  const std::string verb = args.empty() || args[0].rfind("--", 0) == 0 ? "list" : args[0];
  const size_t from = args.empty() || args[0].rfind("--", 0) == 0 ? 0 : 1;
  if (verb == "list") {
    Args a(args, from, {"--db", "--subscription"}, {});
    if (!a.words.empty()) throw Usage("vartu outputs list no espera " + a.words[0]);
    auto store = openStore(a.common());
    std::printf("SUSCRIPCIÓN\tVENCE\tLOCAL\tPARTE\tESTADO\tINTENTOS\tPÁGINAS\tTAMAÑO\tENVIADO\tMOTIVO\n");
    std::map<std::string, std::string> zones;
    for (const Subscription& s : store->list()) zones[s.name] = s.schedule.zone;
    for (const Run& r : store->runs(a.get("--subscription").value_or(""))) {
      std::printf("%s\t%s\t%s\t%d\t%s\t%d\t%s\t%s\t%s\t%s\n", r.subscription.c_str(), utcText(r.due).c_str(),
                  localText(r.due, zones[r.subscription]).c_str(), r.part, r.state.c_str(), r.attempts,
                  r.stored && r.pages ? std::to_string(r.pages).c_str() : "-",
                  r.stored ? sizeText(r.bytes).c_str() : "-", r.mailed ? "sí" : "-",
                  r.reason.empty() ? "-" : r.reason.c_str());
    }
    return 0;
  }
  if (verb == "get") {
    Args a(args, 1, {"--db", "--dir"}, {});
    if (a.words.size() < 2 || a.words.size() > 3) throw Usage("vartu outputs get espera NOMBRE VENCE [PARTE]");
    const int64_t due = parseInstant(a.words[1]);
    int part = 0;
    if (a.words.size() == 3) {
      const std::string& p = a.words[2];
      auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), part);
      if (ec != std::errc() || end != p.data() + p.size() || part < 0)
        throw Usage("PARTE espera un número de parte (0, 1, 2…): " + p);
    }
    auto store = openStore(a.common());
    std::optional<Run> r = store->findRun(a.words[0], due, part);
    if (!r) throw std::runtime_error("no hay ejecución de " + a.words[0] + " que venza " + utcText(due) + " parte " + std::to_string(part));
    if (!r->stored) throw std::runtime_error("la ejecución está " + r->state + " y no tiene salidas guardadas");
    const fs::path dir = a.get("--dir").value_or(".");
    std::vector<std::string> names = store->outputNames(a.words[0], due, part);
    for (const std::string& name : names)
      if (!plainFileName(name)) throw std::runtime_error("nombre de archivo no válido en la base de datos: " + name);
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return fs::path(n).extension() != ".wsy"; });
    // The run's base in the folder: a bundle's or an export file's name
    // without its extension, a print file's own name. Held while the files
    // change, as a run writing there holds it; taking it mends what a get
    // or a run killed there left (temporary files go, and the earlier files
    // kept aside come back unless the new set had taken its names).
    const bool bundle = !names.empty() && fs::path(names.back()).extension() == ".wsy";
    std::string stem = names.empty() ? std::string() : names.back();
    if (bundle || fs::path(stem).extension() == ".syt") stem = fs::path(stem).stem().string();
    const std::string base = (dir / stem).string();
    BaseLock lock;
    if (!stem.empty() && !lock.acquire(base))
      throw std::runtime_error("No se pueden escribir los archivos de " + base +
                               ": otro informe está escribiendo en ese nombre; espere a que termine o elija otro");
    // Every file is written whole under a temporary name first, and only
    // then do they take their names, the manifest last: a full disk or a
    // signal half-way leaves what an earlier get put there as it was.
    struct Fetched {
      std::string temp, path;
      Leftover left;
    };
    std::vector<Fetched> fetched;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    try {
      for (const std::string& name : names) {
        const OutputFile f = store->output(a.words[0], due, part, name);
        const std::string path = (dir / f.name).string();
        std::string temp = path + ".XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) throw std::runtime_error(fileFailureNow(FileAction::Create, path));
        fetched.push_back({temp, path, Leftover(temp)});
        int err = ::fchmod(fd, 0666 & ~mask) == 0 ? writeAll(fd, f.data) : errno;
        if (!err && ::fsync(fd) != 0) err = errno;
        if (::close(fd) != 0 && !err) err = errno;
        if (err) throw std::runtime_error(fileFailure(FileAction::Write, path) + ": " + systemReason(err, FileAction::Write));
      }
      killPoint("outputs-written");
    } catch (...) {
      for (const Fetched& f : fetched) ::unlink(f.temp.c_str());
      throw;
    }
    // As a run puts its bundle in place: the earlier manifest goes aside
    // first, with the earlier bundle's pages that the new one does not
    // replace; then each earlier file goes aside as the new one takes its
    // name, the manifest last. All come back if one cannot (or if a signal
    // comes on the way): pages of the new run never stand beside the
    // earlier manifest, nor earlier pages beside the new one.
    Asides aside;
    std::vector<std::pair<std::string, Leftover>> placed;
    auto undo = [&](FileAction action, const std::string& path) {
      const int err = errno;
      for (auto& [p, left] : placed) ::unlink(p.c_str());
      aside.restore();
      for (const Fetched& f : fetched) ::unlink(f.temp.c_str());
      throw std::runtime_error(fileFailure(action, path) + ": " + systemReason(err, action));
    };
    if (bundle) {
      const std::string& manifest = fetched.back().path;
      if (!aside.keep(manifest)) undo(errno == EISDIR ? FileAction::Write : FileAction::Remove, manifest);
      std::vector<std::string> pages;
      for (const Fetched& f : fetched) pages.push_back(f.path);
      for (const std::string& page : earlierPagesPast(base, aside.empty() ? std::string() : aside.firstAside(), pages))
        if (!aside.keep(page)) undo(FileAction::Remove, page);
      killPoint("outputs-aside");
    }
    for (const Fetched& f : fetched) {
      if (!(bundle && &f == &fetched.back()) && !aside.keep(f.path))
        undo(errno == EISDIR ? FileAction::Write : FileAction::Remove, f.path);
      Leftover left(f.path);
      if (::rename(f.temp.c_str(), f.path.c_str()) != 0) undo(FileAction::Write, f.path);
      placed.emplace_back(f.path, std::move(left));
      if (&f == &fetched.front()) killPoint("outputs-first-placed");
    }
    killPoint("outputs-placed");
    for (auto& [p, left] : placed) left.release();
    aside.drop();
    for (Fetched& f : fetched) f.left.release();
    for (const Fetched& f : fetched) std::printf("%s\n", f.path.c_str());
    return 0;
  }
  if (verb == "expire") {
    Args a(args, 1, {"--db"}, {});
    if (!a.words.empty()) throw Usage("vartu outputs expire no espera " + a.words[0]);
    auto store = openStore(a.common());
    const int n = store->expire(nowSeconds());
    std::printf("%d %s\n", n, n == 1 ? "ejecución borrada" : "ejecuciones borradas");
    return 0;
  }
  throw Usage("vartu outputs: list, get o expire (no " + verb + ")");
}

// ---------------------------------------------------------------------------
// The worker.

struct WorkerOptions {
  Common common;
  std::string config = host::defaultSettingsFile();
  int lease = 60;
  int attempts = 3;
  int retry = 60;
  int poll = 60;
  std::optional<int64_t> now;  // run-due: as if it were then
};

int positive(const std::string& option, const std::string& v) {
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (*end || n < 0 || n > 86400 * 7) throw Usage(option + " espera un número de segundos: " + v);
  return static_cast<int>(n);
}

WorkerOptions workerOptions(const std::vector<std::string>& args, bool daemon) {
  std::vector<std::string> valued = {"--db", "--config", "--lease", "--attempts", "--retry"};
  if (daemon) valued.push_back("--poll");
  else valued.push_back("--now");
  Args a(args, 0, valued, {});
  if (!a.words.empty()) throw Usage("opción desconocida: " + a.words[0]);
  WorkerOptions o;
  o.common = a.common();
  if (auto c = a.get("--config")) {
    if (!fs::exists(*c)) throw std::runtime_error(fileFailure(FileAction::Read, *c) + ": " + systemReason(ENOENT));
    o.config = *c;
  }
  if (auto v = a.get("--lease")) o.lease = std::max(1, positive("--lease", *v));
  if (auto v = a.get("--attempts")) o.attempts = std::max(1, positive("--attempts", *v));
  if (auto v = a.get("--retry")) o.retry = positive("--retry", *v);
  if (auto v = a.get("--poll")) o.poll = std::max(1, positive("--poll", *v));
  if (auto v = a.get("--now")) o.now = parseInstant(*v);
  return o;
}

std::string hostName() {
  char b[256] = {};
  gethostname(b, sizeof b - 1);
  return b;
}

// A store that fails says what the worker was doing, beside which base
// and why (the store's own words).
template <class F>
auto doing(const std::string& what, F&& f) {
  try {
    return f();
  } catch (const StoreError& e) {
    throw StoreError(what + ": " + e.what());
  }
}

class Worker {
 public:
  Worker(WorkerOptions o, int signalFd) : o_(std::move(o)), signals_(signalFd) {
    // The database's path as the child finds it from its own folder.
    db_ = host::isPostgresUri(o_.common.db) ? o_.common.db : fs::absolute(o_.common.db).string();
    if (host::isPostgresUri(db_)) std::tie(childDb_, password_) = splitPassword(db_);
    else childDb_ = db_;
    store_ = openStore(o_.common);
    id_ = hostName() + ":" + std::to_string(getpid());
    if (fs::exists(o_.config)) mail_ = host::loadMailSettings(o_.config);
  }

  Store& store() { return *store_; }
  std::string target() const { return host::redactUri(db_); }
  bool stopping() const { return stop_; }
  int failures() const { return failures_; }

  // Queues what is due and runs every run waiting; false when a signal
  // asked the worker to stop.
  bool round(int64_t now) {
    doing("No se pudieron poner en la cola las ejecuciones vencidas", [&] { return store_->enqueueDue(now); });
    doing("No se pudieron borrar las ejecuciones caducadas", [&] { return store_->expire(nowSeconds()); });
    while (!stop_) {
      std::optional<Run> r = doing("No se pudo tomar la siguiente ejecución de la cola",
                                   [&] { return store_->take(id_, o_.lease, o_.attempts); });
      if (!r) break;
      execute(*r);
    }
    return !stop_;
  }

  // Waits for a signal, a notice that the queue changed, or `seconds`.
  void wait(int seconds, bool notices = true) {
    const bool listening = notices && listen_ >= 0;
    if (listening && store_->consumeNotices()) return;
    pollfd fds[2] = {{signals_, POLLIN, 0}, {listen_, POLLIN, 0}};
    int n = poll(fds, listening ? 2 : 1, std::max(0, seconds) * 1000);
    if (n > 0 && (fds[0].revents & POLLIN)) takeSignal();
    if (listening) store_->consumeNotices();
  }

  void startListening() { listen_ = store_->listen(); }

  // A new connection after the database failed (a server restart, a lost
  // network); false when a signal came first.
  bool reconnect(int poll) {
    for (int delay = 1;; delay = std::min(delay * 2, poll)) {
      wait(delay, false);
      if (stop_) return false;
      try {
        store_.reset();
        listen_ = -1;
        store_ = openStore(o_.common);
        startListening();
        std::fprintf(stderr, "vartu: conectado de nuevo a %s\n", target().c_str());
        return true;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vartu: %s; nuevo intento en %d s\n", e.what(), std::min(delay * 2, poll));
      }
    }
  }

 private:
  void takeSignal() {
    signalfd_siginfo si;
    if (read(signals_, &si, sizeof si) == sizeof si) stop_ = true;
  }

  // `data` into a new file at `path`; why not, when it could not be written whole.
  static std::optional<std::string> writeWhole(const std::string& path, const std::string& data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fileFailureNow(FileAction::Create, path);
    int err = writeAll(fd, data);
    if (::close(fd) != 0 && !err) err = errno;
    if (!err) return std::nullopt;
    return fileFailure(FileAction::Write, path) + ": " + systemReason(err, FileAction::Write);
  }

  void say(const Run& r, const std::string& what) {
    std::printf("%s %s parte %d: %s\n", r.subscription.c_str(), utcText(r.due).c_str(), r.part, what.c_str());
    std::fflush(stdout);
  }

  void failed(const Run& r, const std::string& reason) {
    ++failures_;
    const bool last = r.attempts >= o_.attempts;
    bool noted = false;
    try {
      noted = store_->fail(r, reason, o_.attempts, o_.retry);
    } catch (const StoreError& e) {
      // The run's own reason is said even when the queue cannot take it.
      say(r, "falló: " + reason);
      throw StoreError(std::string("No se pudo anotar el fallo en la cola: ") + e.what());
    }
    if (noted) say(r, std::string(last ? "fallida" : "falló el intento " + std::to_string(r.attempts)) + ": " + reason);
  }

  void execute(Run& r) {
    std::optional<Subscription> s = store_->find(r.subscription);
    if (!s) {
      store_->fail(r, "la suscripción ya no existe", 0, 0);
      return;
    }
    if (r.part == 0 && !s->query.empty()) return expand(r, *s);
    fs::path dir;
    closedReason_.clear();
    try {
      char tmpl[] = "/tmp/vartu-suscripcion-XXXXXX";
      if (const char* t = std::getenv("TMPDIR"); t && *t) {
        std::string p = std::string(t) + "/vartu-suscripcion-XXXXXX";
        std::vector<char> buf(p.begin(), p.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) throw std::runtime_error("No se pudo crear la carpeta de la ejecución: " + systemReason(errno));
        dir = buf.data();
      } else {
        if (!mkdtemp(tmpl)) throw std::runtime_error("No se pudo crear la carpeta de la ejecución: " + systemReason(errno));
        dir = tmpl;
      }
      std::vector<std::string> files;
      if (!r.stored) {
        std::optional<std::string> reason = runReport(r, *s, dir);
        if (stop_ || lost_) {
          lost_ = false;
          return cleanup(dir);
        }
        if (reason) {
          failed(r, *reason);
          return cleanup(dir);
        }
        int pages = 0;
        files = collect(dir, *s, pages);
        if (files.empty()) {
          failed(r, closedReason_.empty() ? "la ejecución terminó sin dejar ninguna salida" : closedReason_);
          return cleanup(dir);
        }
        if (!doing("No se pudieron guardar las salidas", [&] { return store_->storeOutputs(r, files, pages); })) {
          say(r, "otro trabajador la tomó (venció el plazo de este)");
          return cleanup(dir);
        }
      } else {
        // Stored by an earlier attempt that died before mailing: the same files.
        // Written whole or the attempt fails: a page cut short by a full
        // disk would be mailed as if it were the report.
        for (const std::string& name : store_->outputNames(r.subscription, r.due, r.part)) {
          // Into the run's own folder only, as outputs get writes them.
          if (!plainFileName(name)) {
            failed(r, "nombre de archivo no válido en la base de datos: " + name);
            return cleanup(dir);
          }
          const OutputFile f = store_->output(r.subscription, r.due, r.part, name);
          const std::string path = (dir / f.name).string();
          if (std::optional<std::string> why = writeWhole(path, f.data)) {
            failed(r, *why);
            return cleanup(dir);
          }
          files.push_back(path);
        }
        inManifestOrder(files);
      }
      const std::string recipients = r.recipients.empty() ? s->recipients : r.recipients;
      if (!recipients.empty() && !r.mailed) {
        stall(r, "mail");
        // A worker that stalled (a machine suspended, a network lost) may
        // have lost the run meanwhile: only its holder mails, and not when
        // an earlier holder's mail was taken by the server after all.
        if (!holds(r)) {
          say(r, "otro trabajador la tomó (venció el plazo de este)");
          return cleanup(dir);
        }
        if (!r.mailed) {
          std::optional<std::string> why = mailHeld(r, *s, recipients, files);
          if (why) {
            if (!lost_) failed(r, *why);
            lost_ = false;
            return cleanup(dir);
          }
          store_->markMailed(r);
        }
      }
      if (lost_ || !doing("No se pudo dar por hecha la ejecución", [&] { return store_->finish(r); })) {
        lost_ = false;
        say(r, "otro trabajador la tomó (venció el plazo de este)");
        return cleanup(dir);
      }
      say(r, "hecha (" + (r.pages ? std::to_string(r.pages) + (r.pages == 1 ? " página, " : " páginas, ") : std::string()) +
                 sizeText(r.bytes) + (recipients.empty() ? "" : ", enviada a " + recipients) + ")");
      cleanup(dir);
    } catch (const std::exception& e) {
      if (!dir.empty()) cleanup(dir);
      failed(r, e.what());  // may throw again when the database is gone
    }
  }

  void cleanup(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void expand(Run& r, const Subscription& s) {
    std::vector<std::pair<std::string, std::string>> rows;
    try {
      for (const auto& row : store_->queryRows(s.query)) {
        std::string criteria, recipients;
        for (const auto& [column, value] : row) {
          if (lowerText(column) == "destinatarios") {
            recipients = checkRecipients(value);
          } else if (lowerText(column).rfind("glo:", 0) == 0) {
            if (value.find_first_of("\r\n") != std::string::npos)
              throw std::runtime_error("el valor de " + column + " lleva un salto de línea");
            criteria += column + "=" + value + "\n";
          } else {
            throw std::runtime_error("la columna " + column + " de la consulta no es una variable GLO: ni destinatarios");
          }
        }
        rows.emplace_back(criteria, recipients);
      }
    } catch (const std::exception& e) {
      return failed(r, std::string("la consulta de la suscripción falló: ") + e.what());
    }
    int n = store_->expand(r, rows);
    say(r, std::to_string(n) + (n == 1 ? " ejecución" : " ejecuciones") + " de su consulta");
  }

  static std::string baseName(const Subscription& s) {
    std::string b = s.entry.rfind("VARTU:", 0) == 0 ? s.entry.substr(6) : s.entry;
    return s.destination == "Disco" ? b + ".pdf" : b;
  }

  // Runs the report as `vartu run` in `dir`; the failure's reason, or
  // nothing when it ended well.
  std::optional<std::string> runReport(Run& r, const Subscription& s, const fs::path& dir) {
    std::vector<std::string> argv = {"/proc/self/exe", "run", s.entry, "--db", childDb_, "--dest", s.destination,
                                     "--tmpfile", baseName(s), "--user", s.user, "--app", s.app, "--group", s.group,
                                     "--preview", s.destination == "Disco" ? "print" : "close"};
    // Relative dates stand for the day the run fell due, however late it runs.
    for (const std::string& line : criteriaLines(resolveCriteria(s.criteria, r.due, s.schedule.zone)))
      argv.insert(argv.end(), {"--set", line});
    for (const std::string& line : criteriaLines(r.criteria)) argv.insert(argv.end(), {"--set", line});
    if (!s.events.empty()) {
      std::ofstream((dir / "eventos.txt").string(), std::ios::binary) << s.events;
      argv.insert(argv.end(), {"--events", "eventos.txt"});
    }
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // The environment as it is, with the server's password when the URI had one.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "PGPASSWORD=", 11) != 0 || password_.empty()) env.emplace_back(*e);
    if (!password_.empty()) env.push_back("PGPASSWORD=" + password_);
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const std::string where = dir.string();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "No se pudo preparar la ejecución: " + systemReason(errno);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
      close(out[0]);
      close(out[1]);
      return "No se pudo iniciar la ejecución: " + systemReason(errno);
    }
    if (child == 0) {
      // A worker that dies takes its report with it (which removes its
      // unfinished files on the way out).
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(143);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(where.c_str()) != 0) _exit(127);
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      execve("/proc/self/exe", cargv.data(), cenv.data());
      _exit(127);
    }
    close(out[1]);
    // A test's worker lost, or asked to stop, mid-run at a known point.
    if (const char* die = std::getenv("VARTU_TEST_WORKER_DIES_IN"); die && r.subscription == die && r.attempts == 1)
      raise(SIGKILL);
    if (const char* stop = std::getenv("VARTU_TEST_WORKER_STOPS_IN"); stop && r.subscription == stop)
      kill(getpid(), SIGTERM);
    stall(r, "run");
    std::string said;
    int status = 0;
    auto renewed = std::chrono::steady_clock::now();
    const auto every = std::chrono::milliseconds(std::max(1000 * o_.lease / 3, 200));
    bool open = true;
    for (;;) {
      pollfd fds[2] = {{signals_, POLLIN, 0}, {out[0], POLLIN, 0}};
      // Once its output has closed the child is ending: look for its end
      // often, or each run would wait out a poll for nothing.
      const int n = poll(fds, open ? 2 : 1, open ? 200 : 2);
      if (n > 0 && open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        char b[4096];
        const ssize_t k = read(out[0], b, sizeof b);
        if (k > 0) said.append(b, static_cast<size_t>(k));
        else open = false;
      }
      if (n > 0 && (fds[0].revents & POLLIN) && !stop_) {
        takeSignal();
        // Stopping: the report removes what it had begun; the run goes back
        // to the queue untried, for this or another worker.
        kill(child, SIGTERM);
      }
      if (waitpid(child, &status, WNOHANG) == child) break;
      if (std::chrono::steady_clock::now() - renewed >= every) {
        renewed = std::chrono::steady_clock::now();
        bool held = lost_;
        try {
          held = !lost_ && store_->renew(r, o_.lease);
        } catch (const std::exception& e) {
          // The database is out of reach: the lease will run out and another
          // worker will take the run, so this one must not finish it.
          std::fprintf(stderr, "vartu: %s\n", e.what());
        }
        if (!held && !lost_) {
          lost_ = true;
          kill(child, SIGTERM);
        }
      }
    }
    if (open) {
      char b[4096];
      ssize_t k;
      while ((k = read(out[0], b, sizeof b)) > 0) said.append(b, static_cast<size_t>(k));
    }
    close(out[0]);
    if (stop_) {
      if (store_->release(r)) say(r, "devuelta a la cola (el trabajador se detiene)");
      return std::nullopt;
    }
    if (lost_) {
      say(r, "otro trabajador la tomó (venció el plazo de este)");
      return std::nullopt;
    }
    std::string reason;
    for (const std::string& line : criteriaLines(said)) {
      if (line.rfind("vartu: aviso:", 0) == 0) continue;
      reason += (reason.empty() ? "" : " / ") + trimText(line);
    }
    if (reason.size() > 1000) reason = reason.substr(0, 1000) + "…";
    if (reason.empty())
      reason = WIFSIGNALED(status) ? "el informe terminó por la señal " + std::to_string(WTERMSIG(status))
                                   : "el informe terminó con el estado " + std::to_string(WEXITSTATUS(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    // A window's script ends by closing it, which vartu run tells with 2:
    // the run went well if it left its outputs (a report that failed leaves none).
    VartuEntry e{};
    e.name = s.entry.c_str();
    e.kind = VARTU_ENTRY_PROC;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2 && entryRole(e) == EntryRole::Window) {
      closedReason_ = reason;
      return std::nullopt;
    }
    return reason;
  }

  // The run's outputs: the files it wrote from its base name.
  std::vector<std::string> collect(const fs::path& dir, const Subscription& s, int& pages) {
    const std::string base = baseName(s);
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name.rfind(base, 0) == 0) paths.push_back(e.path().string());
    }
    inManifestOrder(paths);
    pages = 0;
    for (const std::string& p : paths) {
      if (fs::path(p).extension() == ".wmf") ++pages;
      if (s.destination == "Disco") pages += countPdfPages(readFile(p));
    }
    return paths;
  }

  // The manifest first, then the pages in the order it lists them (page
  // 1000 after page 999), as the mailed bundle has them; anything else after.
  static void inManifestOrder(std::vector<std::string>& paths) {
    std::sort(paths.begin(), paths.end());
    auto manifest = std::find_if(paths.begin(), paths.end(),
                                 [](const std::string& p) { return fs::path(p).extension() == ".wsy"; });
    if (manifest == paths.end()) return;
    std::map<std::string, size_t> rank;
    std::ifstream in(*manifest);
    std::string line;
    std::getline(in, line);  // the report's layout
    while (std::getline(in, line))
      if (!line.empty()) rank.emplace(fs::path(line).filename().string(), rank.size() + 1);
    rank[fs::path(*manifest).filename().string()] = 0;
    std::stable_sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
      auto ra = rank.find(fs::path(a).filename().string()), rb = rank.find(fs::path(b).filename().string());
      return (ra == rank.end() ? rank.size() + 1 : ra->second) < (rb == rank.end() ? rank.size() + 1 : rb->second);
    });
  }

  // The leaves of the print file's page tree ("/Type/Page", not "/Pages").
  static int countPdfPages(const std::string& pdf) {
    int n = 0;
    for (const std::string key : {"/Type/Page", "/Type /Page"})
      for (size_t p = pdf.find(key); p != std::string::npos; p = pdf.find(key, p + 1))
        if (p + key.size() >= pdf.size() || pdf[p + key.size()] != 's') ++n;
    return n;
  }

  // A test's worker freezes (SIGSTOP) at a known point of its first
  // attempt, as a suspended machine would, until the test lets it go on.
  static void stall(const Run& r, const char* at) {
    const char* in = std::getenv("VARTU_TEST_WORKER_STALLS_IN");
    const char* where = std::getenv("VARTU_TEST_WORKER_STALLS_AT");
    if (in && r.subscription == in && r.attempts == 1 && std::strcmp(where ? where : "run", at) == 0) raise(SIGSTOP);
  }

  // Whether this worker still holds the run, its lease renewed; `mailed`
  // as the database has it now.
  bool holds(Run& r) {
    if (!store_->renew(r, o_.lease)) return false;
    std::optional<Run> now = store_->findRun(r.subscription, r.due, r.part);
    if (now && now->mailed) r.mailed = now->mailed;
    return true;
  }

  // Mails while the lease is renewed: a large bundle over a slow server
  // may take longer than the lease, and another worker must not take the
  // run and mail it again meanwhile. A signal to stop waits for the mail.
  std::optional<std::string> mailHeld(const Run& r, const Subscription& s, const std::string& recipients,
                                      const std::vector<std::string>& files) {
    const int ended = eventfd(0, EFD_CLOEXEC);
    if (ended < 0) return "No se pudo preparar el envío: " + systemReason(errno);
    std::optional<std::string> why;
    std::thread sender([&] {
      why = mail(r, s, recipients, files);
      const uint64_t one = 1;
      (void)!write(ended, &one, sizeof one);
    });
    const int every = std::max(1000 * o_.lease / 3, 200);
    auto renewed = std::chrono::steady_clock::now();
    for (;;) {
      pollfd fds[2] = {{ended, POLLIN, 0}, {signals_, POLLIN, 0}};
      poll(fds, stop_ ? 1 : 2, every);
      if (fds[0].revents & POLLIN) break;
      if (!stop_ && (fds[1].revents & POLLIN)) takeSignal();
      if (std::chrono::steady_clock::now() - renewed >= std::chrono::milliseconds(every)) {
        renewed = std::chrono::steady_clock::now();
        try {
          if (!lost_ && !store_->renew(r, o_.lease)) lost_ = true;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "vartu: %s\n", e.what());
        }
      }
    }
    sender.join();
    close(ended);
    return why;
  }

  std::optional<std::string> mail(const Run& r, const Subscription& s, const std::string& recipients,
                                  const std::vector<std::string>& files) {
    host::MailSettings m = mail_;
    m.to.clear();
    std::stringstream in(recipients);
    std::string a;
    while (std::getline(in, a, ','))
      if (!trimText(a).empty()) m.to.push_back(trimText(a));
    if (m.url.empty()) return "No se envió el correo: falta la sección [mail] (url, from) en la configuración del trabajador";
    const std::string who = s.entry.rfind("VARTU:", 0) == 0 ? s.entry.substr(6) : s.entry;
    const std::string when = localText(r.due, s.schedule.zone);
    try {
      host::sendBundle(m, "Informe " + who + " - " + s.name + " - " + when,
                       "Se adjuntan las salidas del informe " + who + " de la suscripción " + s.name + " (" + when +
                           ").\n",
                       files, r.messageId);
    } catch (const std::exception& e) {
      return std::string("No se pudo enviar el correo: ") + e.what();
    }
    return std::nullopt;
  }

  WorkerOptions o_;
  int signals_;
  std::string db_, id_;
  std::string childDb_, password_;  // what the child is given: the URI without it, and the password
  std::unique_ptr<Store> store_;
  host::MailSettings mail_;
  int listen_ = -1;
  std::string closedReason_;  // what a window said as its script closed it
  bool stop_ = false, lost_ = false;
  int failures_ = 0;
};

// SIGINT and SIGTERM come to the worker as a file it polls with the rest.
int signalFile() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int fd = signalfd(-1, &set, SFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("No se pudo atender las señales: " + systemReason(errno));
  return fd;
}

int runDue(const std::vector<std::string>& args) {
  if (askedHelp(args, "run-due")) return 0;
  WorkerOptions o = workerOptions(args, false);
  const int64_t now = o.now.value_or(nowSeconds());
  Worker w(std::move(o), signalFile());
  w.round(now);
  return w.stopping() ? 143 : w.failures() ? 2 : 0;
}

int worker(const std::vector<std::string>& args) {
  if (askedHelp(args, "worker")) return 0;
  WorkerOptions o = workerOptions(args, true);
  const int poll = o.poll;
  Worker w(std::move(o), signalFile());
  w.startListening();
  std::fprintf(stderr, "vartu: trabajador en marcha sobre %s\n", w.target().c_str());
  while (!w.stopping()) {
    try {
      if (!w.round(nowSeconds())) break;
      const int64_t now = nowSeconds();
      std::optional<int64_t> next = w.store().nextDue(now);
      int seconds = poll;
      if (next) seconds = static_cast<int>(std::clamp<int64_t>(*next - now, 0, poll));
      w.wait(seconds);
    } catch (const StoreError& e) {
      // A worker outlives its database's failures: it waits and connects again.
      std::fprintf(stderr, "vartu: %s\n", e.what());
      if (!w.reconnect(poll)) break;
    }
  }
  std::fprintf(stderr, "vartu: trabajador detenido\n");
  return 0;
}

}  // namespace

int subscriptionCommand(const std::string& command, const std::vector<std::string>& args) {
  try {
    if (command == "subscribe") return subscribe(args);
    if (command == "outputs") return outputs(args);
    if (command == "run-due") return runDue(args);
    if (command == "worker") return worker(args);
    return -1;
  } catch (const Usage& e) {
    std::fprintf(stderr, "vartu: %s\n%s", e.what(), usageText().c_str());
    return 1;
  } catch (const ScheduleError& e) {
    std::fprintf(stderr, "vartu: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vartu: %s\n", e.what());
    return 1;
  }
}

}  // namespace vartu::app
