#pragma once
// vartu subscribe, outputs, run-due and worker: subscriptions kept in the
// site's database and the workers that run them.
#include <string>
#include <vector>

namespace vartu::app {

// The command's exit status, or -1 when `command` is none of these.
int subscriptionCommand(const std::string& command, const std::vector<std::string>& args);

// The entry's name as the module exports it ("VARTU:RPTTCO"); throws
// std::runtime_error when the module has no such report or window.
std::string canonicalEntry(const std::string& name);

// Refuses, as std::invalid_argument saying why, a `--set NAME=VALUE` that
// `vartu run ENTRY` would not take: a variable that `vartu help ENTRY`
// does not list among what the entry reads (or prints, or shows in a
// control), or a value that variable cannot hold. `entry` is named as
// canonicalEntry gives it.
void checkSetting(const std::string& entry, const std::string& name, const std::string& value);
// The same for a `NAME=VALUE` line, as `vartu subscribe --set` takes it.
void checkCriterion(const std::string& entry, const std::string& line);
// Refuses, as std::invalid_argument, a data-driven query's column that is
// neither a variable the entry reads nor destinatarios.
void checkQueryColumns(const std::string& entry, const std::vector<std::string>& columns);

}  // namespace vartu::app
