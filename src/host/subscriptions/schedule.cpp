/*
 * Turns a calendar (frequency, minute of the day, days, time zone) into instants in UTC seconds,
 * and relative dates such as {fin mes} into concrete ones. parseSchedule builds a checked Schedule
 * whose text methods give back the words it parses. lastDue and nextDue walk local dates, ask
 * falls whether the schedule includes each, and let resolve turn date and time into an instant.
 * relativeDate works on the local day of a due time, and resolveCriteria applies it to the lines
 * of a subscription. Bad input is reported as ScheduleError.
 */
#include "vartu/host/schedule.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "vartu/host/text.h"

namespace vartu::host::subs {

namespace {

// The position plus one is Qt's day of the week, Monday 1 to Sunday 7, which is what
// Schedule::days holds.
const char* const kDayNames[] = {"lu", "ma", "mi", "ju", "vi", "sa", "do"};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  // A string of blanks has no first character to keep and becomes empty.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  // Blank parts vanish, so several spaces between words count as one separator and "lu,,ju" is two
  // days.
  while (std::getline(in, part, sep))
    if (!trim(part).empty()) out.push_back(trim(part));
  return out;
}

QTimeZone zoneOf(const std::string& name) {
  QTimeZone z(QByteArray::fromStdString(name));
  if (!z.isValid()) throw ScheduleError("zona horaria desconocida: " + name);
  return z;
}

int64_t offsetAt(const QTimeZone& z, int64_t utc) {
  return z.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc()));
}

// The instant of a local date and time. Of two instants (the hour repeated
// in autumn) the first; of none (the hour skipped in spring) the change.
int64_t resolve(const QDate& date, int minute, const QTimeZone& z) {
  // The local time written as if it were UTC; taking a zone offset away gives a real instant.
  const int64_t wall = QDateTime(date, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() + minute * 60LL;
  // Offsets a day either side give the values before and after a clock change near this time;
  // usually both are equal.
  const int64_t before = offsetAt(z, wall - 86400), after = offsetAt(z, wall + 86400);
  std::optional<int64_t> best;
  for (int64_t o : {before, after}) {
    const int64_t u = wall - o;
    // An offset counts only if the zone really has it at the resulting instant. When +2 turns into
    // +1 at 01:00 UTC, local 02:30 fits both 00:30 and 01:30 UTC, and the earlier is kept.
    if (offsetAt(z, u) == o && (!best || u < *best)) best = u;
  }
  if (best) return *best;
  // In a skipped hour neither offset fits. When +1 turns into +2 at 01:00 UTC, local 02:30
  // searches from just before 00:30 UTC and finds the change at 01:00.
  QTimeZone::OffsetData t = z.nextTransition(QDateTime::fromSecsSinceEpoch(wall - after - 1, QTimeZone::utc()));
  return t.atUtc.isValid() ? t.atUtc.toSecsSinceEpoch() : wall - before;
}

bool falls(const Schedule& s, const QDate& d) {
  switch (s.frequency) {
    case Frequency::Daily: return true;
    case Frequency::Weekly: return std::find(s.days.begin(), s.days.end(), d.dayOfWeek()) != s.days.end();
    case Frequency::Monthly:
      // A day beyond the month's end falls on its last day: 31 means the 30th in April. If 30 and
      // 31 are both listed, that day still counts once.
      return std::any_of(s.days.begin(), s.days.end(), [&](int day) { return d.day() == std::min(day, d.daysInMonth()); });
  }
  return false;
}

QDate localDate(int64_t instant, const QTimeZone& z) { return QDateTime::fromSecsSinceEpoch(instant, z).date(); }

// A year and a few days covers every schedule (a monthly day falls at least
// once in any 31 days; a weekly one in any 7).
constexpr int kHorizonDays = 400;

}  // namespace

std::string Schedule::frequencyText() const {
  switch (frequency) {
    case Frequency::Daily: return "diaria";
    case Frequency::Weekly: return "semanal";
    case Frequency::Monthly: return "mensual";
  }
  return "";
}

std::string Schedule::timeText() const {
  char b[24];
  std::snprintf(b, sizeof b, "%02d:%02d", minute / 60, minute % 60);
  return b;
}

std::string Schedule::daysText() const {
  std::string out;
  for (int d : days) {
    if (!out.empty()) out += ",";
    // Weekly days must lie in 1 to 7 here, as parseSchedule leaves them: 1 and 4 give "lu,ju".
    out += frequency == Frequency::Weekly ? kDayNames[d - 1] : std::to_string(d);
  }
  return out;
}

Schedule parseSchedule(const std::string& frequency, const std::string& time, const std::string& days,
                       const std::string& zone) {
  Schedule s;
  const std::string f = lowerText(trim(frequency));
  if (f == "diaria") s.frequency = Frequency::Daily;
  else if (f == "semanal") s.frequency = Frequency::Weekly;
  else if (f == "mensual") s.frequency = Frequency::Monthly;
  else throw ScheduleError("frecuencia desconocida: " + frequency + " (diaria, semanal o mensual)");
  const std::string t = trim(time);
  int h = -1, m = -1;
  char extra = 0;
  // The %c catches trailing text: exactly two conversions means nothing follows the minutes.
  // "7:00" passes as well as "07:00", and both give minute 420.
  if (std::sscanf(t.c_str(), "%d:%d%c", &h, &m, &extra) != 2 || h < 0 || h > 23 || m < 0 || m > 59 || t.size() > 5)
    throw ScheduleError("hora no válida: " + time + " (HH:MM, de 00:00 a 23:59)");
  s.minute = h * 60 + m;
  for (const std::string& d : split(lowerText(days), ',')) {
    if (s.frequency == Frequency::Weekly) {
      auto it = std::find(std::begin(kDayNames), std::end(kDayNames), d);
      if (it == std::end(kDayNames)) throw ScheduleError("día de la semana no válido: " + d + " (lu, ma, mi, ju, vi, sa, do)");
      s.days.push_back(static_cast<int>(it - std::begin(kDayNames)) + 1);
    } else if (s.frequency == Frequency::Monthly) {
      char* end = nullptr;
      long n = std::strtol(d.c_str(), &end, 10);
      // split has removed blank parts, so strtol has at least one character to judge.
      if (*end || n < 1 || n > 31) throw ScheduleError("día del mes no válido: " + d + " (de 1 a 31)");
      s.days.push_back(static_cast<int>(n));
    } else {
      throw ScheduleError("una suscripción diaria no lleva días: " + days);
    }
  }
  // Sorted and without duplicates, "ju,lu,ju" and "lu,ju" give the same schedule and the same
  // daysText.
  std::sort(s.days.begin(), s.days.end());
  s.days.erase(std::unique(s.days.begin(), s.days.end()), s.days.end());
  if (s.frequency != Frequency::Daily && s.days.empty())
    throw ScheduleError(s.frequency == Frequency::Weekly ? "una suscripción semanal necesita sus días (lu,ju)"
                                                         : "una suscripción mensual necesita su día (1 a 31)");
  s.zone = trim(zone).empty() ? localZone() : trim(zone);
  // Called only for its exception, so that an unknown zone is refused now and not when a run is
  // sought.
  zoneOf(s.zone);
  return s;
}

Schedule parseSchedule(const std::string& text, const std::string& zone) {
  // The days are the middle word and must be written without blanks: "semanal lu, ju 07:00" has
  // four words and is refused.
  std::vector<std::string> w = split(text, ' ');
  if (w.size() == 2) return parseSchedule(w[0], w[1], "", zone);
  if (w.size() == 3) return parseSchedule(w[0], w[2], w[1], zone);
  throw ScheduleError("calendario no válido: " + text +
                      " (\"diaria 07:00\", \"semanal lu,ju 07:00\" o \"mensual 31 06:00\")");
}

std::string describe(const Schedule& s) {
  std::string d = s.daysText();
  return s.frequencyText() + (d.empty() ? "" : " " + d) + " " + s.timeText() + " (" + s.zone + ")";
}

std::string localZone() {
  // TZ may start with a colon, which is not part of the zone's name. A value Qt does not know is
  // passed over for the system's zone, and failing that UTC.
  if (const char* tz = std::getenv("TZ"); tz && *tz && QTimeZone(QByteArray(*tz == ':' ? tz + 1 : tz)).isValid())
    return *tz == ':' ? tz + 1 : tz;
  QByteArray id = QTimeZone::systemTimeZoneId();
  return id.isEmpty() || !QTimeZone(id).isValid() ? "UTC" : id.toStdString();
}

// The latest due instant not after now, or nothing if that one lies before since. Both bounds are
// inclusive.
std::optional<int64_t> lastDue(const Schedule& s, int64_t now, int64_t since) {
  const QTimeZone z = zoneOf(s.zone);
  const QDate today = localDate(now, z);
  // Walks back from tomorrow, so the first instant not after now is the latest one. Older due
  // times are not returned, however many went by.
  for (int i = -1; i <= kHorizonDays; ++i) {
    const QDate d = today.addDays(-i);
    if (!falls(s, d)) continue;
    const int64_t u = resolve(d, s.minute, z);
    if (u > now) continue;
    // Earlier dates would only be further before since, so the search ends here.
    if (u < since) return std::nullopt;
    return u;
  }
  return std::nullopt;
}

// The first due instant strictly after the given one; passing a due instant gives the one that
// follows it.
std::optional<int64_t> nextDue(const Schedule& s, int64_t after) {
  const QTimeZone z = zoneOf(s.zone);
  const QDate today = localDate(after, z);
  for (int i = -1; i <= kHorizonDays; ++i) {
    const QDate d = today.addDays(i);
    if (!falls(s, d)) continue;
    if (const int64_t u = resolve(d, s.minute, z); u > after) return u;
  }
  return std::nullopt;
}

std::string localText(int64_t instant, const std::string& zone) {
  QTimeZone z(QByteArray::fromStdString(zone));
  // Text for display falls back to UTC on an unknown zone, where zoneOf would throw.
  if (!z.isValid()) z = QTimeZone::utc();
  return QDateTime::fromSecsSinceEpoch(instant, z).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

namespace {

const char* const kRelativeForms = "{hoy}, {hoy-7}, {inicio semana}, {fin semana-1}, {inicio mes-1}, {fin mes}, {inicio año}…";

std::string braced(const std::string& value) {
  const std::string t = trim(value);
  // The size test keeps a lone "{" from passing as both opening and closing brace.
  return t.size() >= 2 && t.front() == '{' && t.back() == '}' ? t : std::string();
}

// `text` from `at` on starts with `word`; moves past it.
bool take(const std::string& text, size_t& at, const char* word) {
  const size_t n = std::strlen(word);
  // A mismatch leaves the position alone, so the caller can try the next word from the same place.
  if (text.compare(at, n, word) != 0) return false;
  at += n;
  return true;
}

}  // namespace

// Looks at the braces alone: "{abc}" is true here and is refused by relativeDate.
bool isRelativeDate(const std::string& value) { return !braced(value).empty(); }

// Returns nothing for a value without braces, and throws for braces around something that is not a
// relative date.
std::optional<std::string> relativeDate(const std::string& value, int64_t due, const std::string& zone) {
  const std::string t = braced(value);
  if (t.empty()) return std::nullopt;
  // Lower case without blanks: "{Fin Mes - 1}" is "fin mes-1" is "finmes-1".
  std::string e;
  for (size_t i = 1; i + 1 < t.size(); ++i)
    if (t[i] != ' ' && t[i] != '\t') e += static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
  // tolower saw one byte at a time, so the two-byte letter is lowered here for "AÑO" to match.
  for (size_t p = e.find("\xc3\x91"); p != std::string::npos; p = e.find("\xc3\x91")) e.replace(p, 2, "\xc3\xb1");  // Ñ
  const ScheduleError bad("fecha relativa no válida: " + trim(value) + " (se escribe " + kRelativeForms + ")");
  size_t at = 0;
  enum { Day, Week, Month, Year } unit = Day;
  bool end = false;
  if (!take(e, at, "hoy")) {
    if (take(e, at, "inicio")) end = false;
    else if (take(e, at, "fin")) end = true;
    else throw bad;
    if (take(e, at, "semana")) unit = Week;
    else if (take(e, at, "mes")) unit = Month;
    else if (take(e, at, "año") || take(e, at, "ano")) unit = Year;
    else throw bad;
  }
  int offset = 0;
  if (at < e.size()) {
    const char sign = e[at++];
    // Whatever follows the unit must be a sign with at least one digit after it.
    if ((sign != '+' && sign != '-') || at == e.size()) throw bad;
    for (; at < e.size(); ++at) {
      if (!std::isdigit(static_cast<unsigned char>(e[at]))) throw bad;
      offset = offset * 10 + (e[at] - '0');
      // Tested after each digit, so a long run of digits is refused before it can overflow the
      // int.
      if (offset > kRelativeCountMax) throw bad;
    }
    if (sign == '-') offset = -offset;
  }
  // The day is the one in the subscription's zone, which near midnight can differ from the UTC
  // day.
  const QDate day = QDateTime::fromSecsSinceEpoch(due, zoneOf(zone)).date();
  QDate d;
  switch (unit) {
    case Day: d = day.addDays(offset); break;
    // From a Wednesday (3), {inicio semana} moves 1 - 3 = -2 days to Monday, and {fin semana-1}
    // moves 1 - 3 - 7 + 6 = -3 days to the Sunday before.
    case Week: d = day.addDays(1 - day.dayOfWeek() + 7LL * offset + (end ? 6 : 0)); break;
    case Month: {
      // Counting from the first of the month avoids short months: on 31 March, {fin mes-1} goes to
      // 1 February, then to 1 March less a day.
      const QDate first = QDate(day.year(), day.month(), 1).addMonths(offset);
      d = end ? first.addMonths(1).addDays(-1) : first;
      break;
    }
    case Year: {
      const QDate first = QDate(day.year() + offset, 1, 1);
      d = end ? QDate(first.year(), 12, 31) : first;
      break;
    }
  }
  // Also catches dates that QDate could not build, such as one in year 0.
  if (!d.isValid() || d.year() < 1801 || d.year() > 9999)
    throw ScheduleError(trim(value) + " cae fuera de las fechas que se admiten (de 1801 a 9999)");
  return d.toString(QStringLiteral("dd.MM.yyyy")).toStdString();
}

std::string resolveCriteria(const std::string& lines, int64_t due, const std::string& zone) {
  std::string out;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    // Lines without '=' or with a plain value pass unchanged. A malformed relative date throws, so
    // no partly resolved text is returned.
    if (eq != std::string::npos)
      if (std::optional<std::string> d = relativeDate(line.substr(eq + 1), due, zone)) line = line.substr(0, eq + 1) + *d;
    out += line + "\n";
  }
  return out;
}

}  // namespace vartu::host::subs
