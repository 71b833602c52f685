#pragma once
// The host's classification and location queue GLO:QCL: a record buffer
// whose fields carry the system's names ("QCL:PROMPT") and an in-memory list
// of entries with positional access, appended or kept in the order of its
// sort key (priority, then the first 20 characters of the name).
//
// The structure-level list of the catalogue windows and the location block
// of the work-sheet reports both fill it and read it back through the
// buffer. Each thread has its own queue, as it has its own table buffers: a
// parameter window and the reports it calls share one thread, and two
// reports printing locations at once never mix their entries.
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "vartu/host/export.h"
#include "vartu/runtime/value.h"

namespace vartu::host {

class VARTU_HOST_API ClassificationQueue {
 public:
  ClassificationQueue();
  ClassificationQueue(const ClassificationQueue&) = delete;
  ClassificationQueue& operator=(const ClassificationQueue&) = delete;

  // The buffer.
  Var CNS{"QCL:CNS", {VarType::Long}};
  Var CLASIFICA{"QCL:CLASIFICA", {VarType::CString, 61}};
  Var DESDE{"QCL:DESDE", {VarType::CString, 21}};
  Var HASTA{"QCL:HASTA", {VarType::CString, 21}};
  Var CAMPO{"QCL:CAMPO", {VarType::CString, 41}};
  // The sort key group: a copy of the priority and of the name's start.
  Var ORDEN_CNS{"QCL:ORDEN_CNS", {VarType::Long}};
  Var ORDEN_NOMBRE{"QCL:ORDEN_NOMBRE", {VarType::String, 20}};
  // Non-zero when the level's values are kept per company (DTX).
  Var PORCIA{"QCL:PORCIA", {VarType::Byte}};
  Var PROMPT{"QCL:PROMPT", {VarType::String, 40}};

  // A buffer field by its name, letter case aside; nullptr when none.
  Var* field(std::string_view name);

  size_t records() const { return entries_.size(); }
  void free();                 // every entry removed; the buffer keeps its values
  void clearBuffer();
  void add();                  // the buffer appended as a new last entry
  void addSorted();            // inserted after the entries whose sort key is not greater
  bool get(size_t position);   // 1-based; the entry into the buffer; false when out of range
  bool put();                  // the buffer written back into the entry last read
  void sort();                 // by the sort key, stable

 private:
  using Entry = std::vector<Value>;
  Entry take() const;
  void give(const Entry& e);
  static bool before(const Entry& a, const Entry& b);
  std::vector<Var*> fields_;
  std::vector<Entry> entries_;
  size_t current_ = 0;  // position last read, 0 when none
};

// The calling thread's GLO:QCL.
VARTU_HOST_API ClassificationQueue& QCL();

// GLO:QCN, a queue the host keeps for its own use: the module never reads
// its entries, and the maintenance history empties it when it ends. One
// copy for every thread, as the host's other context variables, each call
// guarded.
class VARTU_HOST_API HostQueue {
 public:
  size_t records() const;
  void add(std::vector<Value> entry);
  void free();

 private:
  mutable std::mutex m_;
  std::vector<std::vector<Value>> entries_;
};

VARTU_HOST_API HostQueue& QCN();

}  // namespace vartu::host
