/*
 * Turns microsecond instants into calendar text and local clock fields back into instants. Every
 * conversion from an instant first cuts it to whole seconds, then lets the C library fill a
 * std::tm for UTC or the local zone; both texts share one formatter.
 */
#include "base/zeit.h"

#include <chrono>
#include <ctime>

namespace kelvo {
namespace {

std::string format_tm(const std::tm& tm) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::time_t sekunden_abwaerts(Mikros t) {
  // Floor division, so instants before the epoch cut towards the past too.
  Mikros s = t / 1000000;
  // Division truncates towards zero: -1 microsecond gives 0 with remainder -1, and the step down
  // makes it second -1, 23:59:59 on 31 December 1969.
  if (t % 1000000 < 0) --s;
  return static_cast<std::time_t>(s);
}

}  // namespace

Mikros jetzt_mikros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

double jetzt_sekunden() { return static_cast<double>(jetzt_mikros()) / 1e6; }

std::string utc_text(Mikros t) {
  std::time_t s = sekunden_abwaerts(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return format_tm(tm);
}

std::string lokal_text(Mikros t) {
  std::time_t s = sekunden_abwaerts(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  return format_tm(tm);
}

std::string lokal_stempel() { return lokal_text(jetzt_mikros()); }

std::optional<Mikros> lokal_zu_mikros(int jahr, int monat, int tag, int stunde, int minute,
                                      int sekunde) {
  if (monat < 1 || monat > 12 || tag < 1 || stunde < 0 || stunde > 23 || minute < 0 ||
      minute > 59 || sekunde < 0 || sekunde > 59 || jahr < 1)
    return std::nullopt;
  static const int tage[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool schalt = (jahr % 4 == 0 && jahr % 100 != 0) || jahr % 400 == 0;
  int max = tage[monat - 1] + (monat == 2 && schalt ? 1 : 0);
  // mktime would not refuse such a day but carry it over, turning 30 February into a day in March.
  if (tag > max) return std::nullopt;
  std::tm tm{};
  tm.tm_year = jahr - 1900;
  tm.tm_mon = monat - 1;
  tm.tm_mday = tag;
  tm.tm_hour = stunde;
  tm.tm_min = minute;
  tm.tm_sec = sekunde;
  // A negative value lets mktime work out from the zone's rules whether summer time applies.
  tm.tm_isdst = -1;
  std::time_t s = std::mktime(&tm);
  if (s == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<Mikros>(s) * 1000000;
}

long lokal_offset_sekunden(Mikros t) {
  std::time_t s = sekunden_abwaerts(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm.tm_gmtoff;
}

}  // namespace kelvo
