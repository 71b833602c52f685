#pragma once
// Subscriptions, their queue of runs and the outputs kept, in the site's
// own database (SQLite or PostgreSQL): the queue is the coordinator, and
// any number of workers on any number of machines take runs from it.
//
// Every statement is short and none stays open while a report runs: a
// worker takes a run (one transaction), holds it by a lease it renews, and
// stores the run's outputs and its end in transactions of their own. On
// PostgreSQL the turn is taken with FOR UPDATE SKIP LOCKED; on SQLite with
// BEGIN IMMEDIATE. Times are seconds since 1970 (UTC); leases are measured
// by the database's clock, so machines whose clocks differ agree on them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vartu/host/export.h"
#include "vartu/host/schedule.h"

namespace vartu::host::subs {

struct Subscription {
  std::string name;
  std::string entry;             // "VARTU:RPTTCO"
  std::string criteria;          // NOMBRE=VALOR lines, as --set takes them
  std::string events;            // a window's script, as --events takes it
  std::string destination = "Archivo";  // Archivo, MetaFile or Disco (PDF)
  std::string recipients;        // comma-separated; blank: kept, not mailed
  std::string user = "ADMIN", app = "MANT", group = "ADM";
  Schedule schedule;
  bool active = true;
  int64_t since = 0;             // runs fall due from this instant on
  std::string query;             // data-driven: one run per row
  int keepDays = 30;             // outputs kept this long after the run
};

// The states of a run, as stored.
inline constexpr const char* kWaiting = "pendiente";
inline constexpr const char* kRunning = "ejecutando";
inline constexpr const char* kDone = "hecha";
inline constexpr const char* kFailed = "fallida";

struct Run {
  std::string subscription;
  int64_t due = 0;
  int part = 0;                  // 0: the subscription's run; 1…n: a data-driven row's
  std::string state;
  int attempts = 0;
  std::string worker;
  int64_t leaseUntil = 0, started = 0, ended = 0;
  std::string reason;
  std::string criteria;          // a row's NOMBRE=VALOR lines, after the subscription's
  std::string recipients;        // a row's recipients, in place of the subscription's
  std::string messageId;
  int64_t mailed = 0;            // when the mail server took the message
  bool stored = false;           // its outputs are in the database
  int pages = 0;
  int64_t bytes = 0;
};

struct OutputFile {
  std::string name;
  std::string data;
};

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The statements that make the three tables, commented for the site's DBA.
VARTU_HOST_API std::string subscriptionDdl(bool postgres);

class VARTU_HOST_API Store {
 public:
  // A data library of its own on "postgresql://…" or an SQLite file (a
  // connection per thread that uses the store; listen() and
  // consumeNotices() belong to one thread); makes the tables that are
  // missing. Throws StoreError.
  static std::unique_ptr<Store> open(const std::string& target);
  virtual ~Store();

  bool postgres() const;

  // Subscriptions. add throws StoreError when the name is taken.
  void add(const Subscription& s);
  void replace(const Subscription& s);  // every column but the name
  std::optional<Subscription> find(const std::string& name);
  std::vector<Subscription> list();
  bool remove(const std::string& name);  // with its runs and outputs

  // Puts in the queue the latest run due at `now` of every active
  // subscription; a run already there is left alone, so any number of
  // schedulers make each run once. Answers the runs added.
  int enqueueDue(int64_t now);
  // The first instant after `now` at which a subscription falls due.
  std::optional<int64_t> nextDue(int64_t now);

  // The oldest run waiting (or held by a worker whose lease ran out),
  // now held by `worker` for `leaseSeconds`. A run whose lease ran out
  // after `maxAttempts` ends failed instead.
  std::optional<Run> take(const std::string& worker, int leaseSeconds, int maxAttempts);
  // Extends the lease; false when the run is no longer this worker's.
  bool renew(const Run& r, int leaseSeconds);
  // The run's files (read one at a time, so a bundle of many pages never
  // sits whole in memory), in one transaction with its `stored` mark; false
  // when the run is no longer this worker's.
  bool storeOutputs(Run& r, const std::vector<std::string>& paths, int pages);
  // The mail server took the run's message: recorded whoever holds the run
  // now, so that no later attempt mails it again. False when it was already.
  bool markMailed(Run& r);
  bool finish(const Run& r, const std::string& note = "");
  // A failed attempt: waiting again after `retrySeconds`, or failed for
  // good at `maxAttempts`.
  bool fail(const Run& r, const std::string& reason, int maxAttempts, int retrySeconds);
  // Given back untried (the worker is stopping): the attempt is not counted.
  bool release(const Run& r);
  // A data-driven run becomes one run a row, each with its own criteria and
  // recipients; the run itself ends done. Answers the runs added.
  int expand(const Run& r, const std::vector<std::pair<std::string, std::string>>& rows);
  // The rows of a subscription's query: each column by its name. Only a
  // single read-only statement runs.
  std::vector<std::map<std::string, std::string>> queryRows(const std::string& sql);
  // The names of the columns that query gives, from the statement prepared
  // and not run; throws StoreError when it is not a single query.
  std::vector<std::string> queryColumns(const std::string& sql);

  std::vector<Run> runs(const std::string& subscription = "");
  std::optional<Run> findRun(const std::string& subscription, int64_t due, int part);
  // A run's stored files by name, and one of them.
  std::vector<std::string> outputNames(const std::string& subscription, int64_t due, int part);
  OutputFile output(const std::string& subscription, int64_t due, int part, const std::string& name);
  // Ended runs past their subscription's kept days go, with their outputs.
  int expire(int64_t now);

  // PostgreSQL: LISTEN for runs added, and the socket to wait on (-1 on
  // SQLite). consumeNotices clears what arrived, and says whether anything
  // had (a notice that came during a statement is read with its answer and
  // leaves nothing on the socket).
  int listen();
  bool consumeNotices();
  // Tells listening workers that the queue or the subscriptions changed.
  void notify();

  struct Impl;

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A PostgreSQL URI split into the URI without its password and the
// password ("" when it has none), so that a child process is given the
// password in its environment (PGPASSWORD) and not on its command line,
// where every user of the machine could read it.
VARTU_HOST_API std::pair<std::string, std::string> splitPassword(const std::string& uri);

// A --set line's variable name and value ("GLO:FECHA_D=31.12.2024").
VARTU_HOST_API std::vector<std::string> criteriaLines(const std::string& text);

}  // namespace vartu::host::subs
