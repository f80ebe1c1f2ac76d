// The program's configuration file `rirovizova.conf`.
//
// An INI text in UTF-8 with the sections `verdano` (token, url, name),
// `bibliothek` (serato_ordner, djay_db, extra_ordner) and `app` (setup_done,
// code_version, bad_version). Every value is text; every user of a key
// treats an empty value as absent (see `Konfig::gesetzt`).
//
// Format on reading:
//   - "[name]" starts a section; names are matched exactly, case included.
//   - "key = value" or "key: value" (the first "=" or ":" of the line
//     separates); blanks around key and value are dropped; keys are matched
//     without regard to ASCII case and kept lower-cased.
//   - A line starting with "#" or ";" (after its indentation) is a comment.
//   - A line indented deeper than its key continues the key's value; the
//     pieces are joined with "\n". An empty line inside such a value keeps an
//     empty line there; empty lines at the end of a value are dropped; a
//     comment line inside a value is skipped without ending it.
//   - "%%" reads as "%"; "%(name)s" is replaced by the value of the key
//     `name` of the same section (references may nest, at most 10 deep); any
//     other "%" is kept as it stands, so a hand-edited file still loads.
//   - A UTF-8 byte-order mark at the start is skipped; bytes that are not
//     UTF-8 become U+FFFD.
// Format on writing: each section as "[name]", then "key = value" per key,
// the lines of a multi-line value after the first indented by one tab, every
// "%" doubled, then one empty line. Comments of a hand-edited file are lost.
//
// Every change in the program goes through `aendere_conf`, which serializes
// the load-modify-save of all threads of the process.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::konfig {

// A configuration that cannot be read (it does not parse), a name or value
// that cannot be written, or a file that cannot be saved. The message is
// German and names the file and line where there is one.
struct KonfigFehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One section: its name and its keys with their values, in the order in which
// each key was first read or set. Keys are stored lower-cased.
struct KonfigSektion {
  std::string name;
  std::vector<std::pair<std::string, std::string>> eintraege;

  bool operator==(const KonfigSektion&) const = default;
};

// The content of a configuration file as a plain value. Not synchronized:
// each thread works on its own copy.
class Konfig {
 public:
  // Whether a section of exactly this name exists.
  bool hat_sektion(std::string_view sektion) const;

  // Adds an empty section at the end; nothing when it exists already.
  // Throws KonfigFehler for a name that the file cannot hold (empty, or with
  // a line break, or one that would not read back as the same name).
  void neue_sektion(std::string_view sektion);

  // The value of a key (matched without regard to ASCII case), or none when
  // the section or the key is missing.
  std::optional<std::string> wert(std::string_view sektion, std::string_view schluessel) const;

  // The value trimmed, or none when it is missing or empty after trimming:
  // the way every user of a key reads it.
  std::optional<std::string> gesetzt(std::string_view sektion, std::string_view schluessel) const;

  // Sets a key, adding the section at the end when missing. A new key goes
  // after the section's other keys; an existing one keeps its place.
  // Throws KonfigFehler for a key the file cannot hold (empty, with "=",
  // ":" or a line break, with blanks around it, or starting with "#", ";" or
  // "[") or a value whose second or later line starts with "#" or ";" (such
  // a line would read back as a comment and be lost), that holds a NUL, or
  // that is longer than the reader accepts (MAX_WERT_LAENGE bytes). The
  // value is kept in the form the file gives back (each line trimmed, empty
  // lines at the end dropped): what is stored always reads back as stored.
  void setze(std::string_view sektion, std::string_view schluessel, std::string_view wert);

  // Removes a key; true when it was there.
  bool entferne(std::string_view sektion, std::string_view schluessel);

  // The sections in file order.
  const std::vector<KonfigSektion>& sektionen() const { return sektionen_; }

  bool operator==(const Konfig&) const = default;

 private:
  friend Konfig lies_konfig(std::string_view text, std::string_view quelle);

  KonfigSektion* finde(std::string_view sektion);
  const KonfigSektion* finde(std::string_view sektion) const;

  std::vector<KonfigSektion> sektionen_;
};

// Parses the text of a configuration file. `quelle` names the file in error
// messages. Throws KonfigFehler for an entry before the first section, a
// section given twice, a key given twice in one section, a line that is
// neither a section, an entry nor a comment, an entry without a key, and a
// reference "%(name)s" to a missing key (or references nested too deep).
// Any thread.
Konfig lies_konfig(std::string_view text, std::string_view quelle = "rirovizova.conf");

// The file text of a configuration, as described above. `lies_konfig` reads
// it back to an equal configuration, except that blanks around a value and
// around each of its lines and empty lines at its end are not kept. Any
// thread.
std::string konfig_text(const Konfig& konfig);

// Loads the configuration file: a missing or unreadable file gives an empty
// configuration. The sections `verdano` and `bibliothek` are added, in this
// order and empty, when missing. Throws KonfigFehler when the file does not
// parse. Any thread; reads never see a half-written file. The path is the
// settings' (konfig::Einstellungen::conf).
Konfig lade_conf(const std::string& pfad);

// Writes the whole configuration to `pfad`, replacing the file: through a
// temporary file in the same folder (created readable and writable by the
// owner only, before any byte is written) and an atomic rename, so the file
// is mode 0600 after every save. A symbolic link at `pfad` is followed.
// Throws KonfigFehler when the file cannot be written (the old file then
// stays as it was). Prefer `aendere_conf` for changes. Any thread.
void speichere_conf(const Konfig& konfig, const std::string& pfad);

// Removes temporary copies that a save cut off by a crash left beside the
// configuration (".rirovizova.conf.XXXXXX", mode 0600, holding the token);
// only those older than a minute, so another program's save in progress is
// left alone. speichere_conf calls it after each save, the service at start.
void raeume_conf_reste(const std::string& pfad);

// Loads the file, applies `aenderung` and saves it, all under one lock shared
// by every thread of the process, so that simultaneous changes of different
// keys are all kept. Unlike `lade_conf`, a file that exists but cannot be
// read is an error here (KonfigFehler) instead of being overwritten.
// Returns the configuration as saved. Throws KonfigFehler as lade_conf and
// speichere_conf, and whatever `aenderung` throws (then nothing is saved).
// Any thread; `aenderung` must not call aendere_conf itself.
Konfig aendere_conf(const std::function<void(Konfig&)>& aenderung, const std::string& pfad);
// The same, saving only when `aenderung` returns true.
Konfig aendere_conf_falls(const std::function<bool(Konfig&)>& aenderung, const std::string& pfad);

// The longest value the file holds, in bytes: the reader refuses longer ones
// (references could otherwise multiply a small file into gigabytes), so the
// writer refuses them too.
inline constexpr std::size_t MAX_WERT_LAENGE = 1 << 20;

// A path given by the DJ (library paths, own folders) before it is stored:
// trimmed, at most 4096 bytes, without control characters (a line break
// would split it into two entries of a list). Throws KonfigFehler with a
// German message naming `was` ("djay", "Ordner", ...).
std::string pruefe_pfad(std::string_view was, std::string_view pfad);

// The built-in base URL of the back office, fixed when the program is built
// (CMake cache variable KELVO_VERDANO_URL). Its default is a reserved host,
// so that nothing real is contacted unless a back office is configured.
#ifndef KELVO_VERDANO_URL
#define KELVO_VERDANO_URL "https://verdano.invalid"
#endif
inline constexpr const char* EINGEBAUTE_URL = KELVO_VERDANO_URL;

// The back office's base URL: `verdano`/`url` trimmed when not empty, else
// `standard` (the settings' verdano_url: RIROVIZOVA_URL, else the built-in
// one); every trailing "/" removed. So a URL stored at login wins over
// RIROVIZOVA_URL, which wins over the built-in one. Any thread.
std::string basis_url(const Konfig& konfig, std::string_view standard);

}  // namespace kelvo::konfig
