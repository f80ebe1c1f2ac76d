/*
 * Turns Serato's session files into ordered lists of played titles and walks over all recorded
 * evenings. Bytes are split into chunks, "oent" around "adat", whose fields give one entry each;
 * session_eintraege then filters, sorts and drops repeats. alle_sessions hands out the files first
 * and then those evenings of master.sqlite that no file covers, and the memory is built on this
 * walk. The functions at the end pick the most recently changed log or session file. Nothing is
 * cached: each call reads the disk again.
 */
#include "serato/sessions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "base/datei.h"
#include "base/meldung.h"
#include "base/text.h"
#include "serato/chunks.h"
#include "serato/master.h"

namespace kelvo::serato {

namespace fs = std::filesystem;

namespace {

// Keys into the fields of one "adat" chunk. An entry needs title and start; a missing artist
// becomes the empty text.
constexpr std::uint32_t FELD_TITEL = 6;
constexpr std::uint32_t FELD_ARTIST = 7;
constexpr std::uint32_t FELD_START = 28;

// Field 28 as seconds: Serato for macOS writes 4 bytes, Serato for Windows
// 8 bytes; both unsigned big-endian. Other widths are no start.
std::optional<std::uint64_t> startsekunden(Bytes roh) {
  if (roh.size() == 4) return Cursor::load_u32be(roh);
  if (roh.size() == 8) return Cursor::load_u64be(roh);
  return std::nullopt;
}

std::string kennung_von(const fs::path& p) { return p.stem().string(); }

}  // namespace

std::vector<SessionEintrag> session_eintraege(Bytes daten) {
  std::vector<SessionEintrag> alle;
  for (const Chunk& oent : chunks(daten)) {
    if (oent.tag != "oent") continue;
    for (const Chunk& adat : chunks(oent.body)) {
      if (adat.tag != "adat") continue;
      auto f = felder(adat.body);
      auto it_titel = f.find(FELD_TITEL);
      auto it_start = f.find(FELD_START);
      if (it_titel == f.end() || it_start == f.end()) continue;
      std::string titel = text_wert(it_titel->second);
      if (titel.empty()) continue;
      auto s = startsekunden(it_start->second);
      // Compared while still unsigned and before the conversion: a huge 8-byte value is refused
      // here instead of overflowing when multiplied by 1000000.
      if (!s || *s <= std::uint64_t(START_AB) || *s >= std::uint64_t(START_BIS)) continue;
      auto it_artist = f.find(FELD_ARTIST);
      std::string artist = it_artist == f.end() ? std::string() : text_wert(it_artist->second);
      alle.push_back({static_cast<Mikros>(*s) * 1000000, std::move(artist), std::move(titel)});
    }
  }
  // Stable, so entries that start in the same second keep their order in the file.
  std::stable_sort(alle.begin(), alle.end(), [](const SessionEintrag& a, const SessionEintrag& b) {
    return a.start < b.start;
  });
  std::vector<SessionEintrag> out;
  out.reserve(alle.size());
  for (auto& e : alle) {
    // Compares with the last entry kept, which is why sorting comes first. A, A, B, A becomes A,
    // B, A, and of a run of repeats the earliest start remains.
    if (!out.empty() && out.back().artist == e.artist && out.back().title == e.title) continue;
    out.push_back(std::move(e));
  }
  return out;
}

std::string lies_datei(const std::string& pfad) {
  std::optional<std::string> daten = lies_datei_ganz(pfad);
  if (!daten) {
    // errno still belongs to the failed read; any call placed in between could change it and so
    // the message.
    if (errno == EISDIR) throw SeratoLesefehler("Ist ein Ordner: " + pfad);
    throw SeratoLesefehler(datei_fehlertext(errno) + ": " + pfad);
  }
  return std::move(*daten);
}

Session lies_session(const std::string& pfad) {
  std::string daten = lies_datei(pfad);
  return {kennung_von(fs::path(pfad)), session_eintraege(daten)};
}

// A folder that cannot be opened gives an empty list. The names come in directory order, so a
// caller that needs a fixed order sorts them itself.
std::vector<std::string> dateien_mit_endung(const std::string& verzeichnis,
                                            std::string_view endung) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(verzeichnis, ec), ende;
  if (ec) return out;
  for (; it != ende; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // Skips hidden files such as "._5.session", which macOS puts on some drives. The length check
    // also keeps the subtraction in the next line from wrapping.
    if (name.empty() || name[0] == '.' || name.size() < endung.size()) continue;
    if (name.compare(name.size() - endung.size(), endung.size(), endung) != 0) continue;
    out.push_back(it->path().string());
  }
  return out;
}

void alle_sessions(const std::function<bool(Session&&)>& nimm, const std::string& ordner) {
  auto pfade = dateien_mit_endung(sessions_ordner(ordner), ".session");
  // std::string compares bytes; UTF-8 byte order is code-point order.
  std::sort(pfade.begin(), pfade.end());
  std::vector<std::pair<Mikros, Mikros>> spannen;  // of the files handed out
  for (const auto& p : pfade) {
    // An unreadable session file raises and ends the walk there, before master.sqlite is reached.
    Session s = lies_session(p);
    if (s.eintraege.empty()) continue;
    // Must be noted before the session is moved away. First and last entry are the limits because
    // the entries are sorted and the list is not empty.
    spannen.emplace_back(s.eintraege.front().start, s.eintraege.back().start);
    if (!nimm(std::move(s))) return;
  }
  const std::string m = master_datei(ordner);
  std::error_code ec;
  // With the error code a missing or unreachable file means no further sessions instead of an
  // exception.
  if (!fs::exists(m, ec)) return;
  for (auto& x : master_sessions(m)) {
    // Both ends count. A file from 0 to 600 suppresses an evening from 600 to 1200, but not one
    // from 601 on. Evenings are compared with the files' spans and not with each other.
    if (std::any_of(spannen.begin(), spannen.end(),
                    [&](const auto& d) { return d.first <= x.bis && x.von <= d.second; }))
      continue;
    if (!nimm(std::move(x.session))) return;
  }
}

// Just the failure of master.sqlite is caught. An error in a session file still reaches the
// caller, since the walk would have stopped short of the remaining files.
keys::Gedaechtnis lade_gedaechtnis_serato(const std::string& ordner) {
  std::vector<keys::Sitzung> sitzungen;
  try {
    alle_sessions(
        [&](Session&& s) {
          keys::Sitzung paare;
          paare.reserve(s.eintraege.size());
          for (auto& e : s.eintraege) paare.emplace_back(std::move(e.artist), std::move(e.title));
          sitzungen.push_back(std::move(paare));
          return true;
        },
        ordner);
  } catch (const MasterFehler& e) {
    // Every file was handed out before master.sqlite is read: only its own
    // evenings are missing this time.
    melde("Serato-Verlauf uebersprungen", e.what());
  }
  return keys::gedaechtnis_aus_sitzungen(sitzungen);
}

// Splits at the first " - ": "A - B - C.mp3" gives "A" and "B - C". A name without it, "Lied.mp3",
// gives an empty artist and "Lied".
std::pair<std::string, std::string> titel_aus_pfad(const std::string& pfad) {
  std::string name = fs::path(pfad).stem().string();
  auto pos = name.find(" - ");
  if (pos == std::string::npos) return {std::string(), trim(name)};
  return {trim(std::string_view(name).substr(0, pos)),
          trim(std::string_view(name).substr(pos + 3))};
}

namespace {

std::optional<std::string> neueste(const std::string& verzeichnis, std::string_view endung) {
  // Times are read relative to the open folder: Serato's session folder
  // holds one file per evening, and the now-playing poll looks at it often.
  DIR* d = ::opendir(verzeichnis.c_str());
  if (!d) return std::nullopt;
  // Closes the folder on every way out, including the exception below.
  std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
  std::optional<std::string> best;
  struct timespec best_zeit {};
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.empty() || name[0] == '.' || name.size() < endung.size() ||
        name.substr(name.size() - endung.size()) != endung)
      continue;
    struct stat st {};
    // Flag 0 follows symbolic links, so a link counts with the time of its target.
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) {
      // Listed but gone (or unreachable) before its time was read: the
      // caller decides what that means.
      std::error_code ec(errno, std::generic_category());
      throw fs::filesystem_error("Aenderungszeit nicht lesbar",
                                 fs::path(verzeichnis) / std::string(name), ec);
    }
    const struct timespec t = st.st_mtim;
    // Whole seconds first, nanoseconds only when these are equal. On an exact tie the file listed
    // first stays, and that order is up to the file system.
    if (!best || t.tv_sec > best_zeit.tv_sec ||
        (t.tv_sec == best_zeit.tv_sec && t.tv_nsec > best_zeit.tv_nsec)) {
      best = (fs::path(verzeichnis) / std::string(name)).string();
      best_zeit = t;
    }
  }
  return best;
}

}  // namespace

// None when the folder cannot be opened or holds no match; the filesystem_error of neueste passes
// through, here and in aktuelle_datei.
std::optional<std::string> neuestes_log(const std::string& ordner) {
  return neueste(logs_ordner(ordner), ".log");
}

std::optional<std::string> aktuelle_datei(const std::string& ordner) {
  return neueste(sessions_ordner(ordner), ".session");
}

}  // namespace kelvo::serato
