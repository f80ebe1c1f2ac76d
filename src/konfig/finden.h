// Library locator: finds each DJ program's library with the program's own
// rule (konfig/programm.h; the rules lie in the programs' folders) on the
// home folder, in the program's settings folders and on every further drive.
//
// A path the DJ set by hand (the program's key in the configuration's
// [bibliothek] section, or its environment variable) wins when it exists;
// otherwise the usual places are searched. Unreadable folders simply yield no matches;
// nothing here raises. All functions may be called from any thread; they only
// read the file system.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/plattform.h"

namespace kelvo::konfig {

// Where the search looks. `echt()` describes this computer; tests build one
// over a temporary folder.
struct Suchorte {
  Plattform plattform = diese_plattform();
  // The DJ's home folder.
  std::string heim;
  // Other systems: the folder whose sub-folders are the further drives.
  std::string volumes = "/Volumes";
  // Windows: the local application data folder (%LOCALAPPDATA%; empty:
  // <home>\AppData\Local).
  std::string lokale_appdaten;
  // Windows: the root of the drive with the letter "A" to "Z" ("C:\").
  std::function<std::string(char)> laufwerk = [](char buchstabe) {
    return std::string(1, buchstabe) + ":\\";
  };

  // This computer: its platform and the home folder (kelvo::heimordner).
  static Suchorte echt();
};

// The roots of further drives. Windows: "A:\" to "Z:\" in this order, those
// that are existing folders. Elsewhere: the sub-folders of /Volumes in the
// order the file system lists them, names beginning with "." left out.
std::vector<std::string> laufwerke(const Suchorte& orte = Suchorte::echt());

// Helpers of the programs' locator rules. None raises; a path that cannot
// be looked at counts as missing.

// Whether `p` is an existing folder (symbolic links followed).
bool ist_ordner(const std::filesystem::path& p);
// Whether anything exists at `p`.
bool existiert(const std::filesystem::path& p);

// The paths under `basis` that match the pattern given as its folder levels.
// A level with "*" (any run of characters) matches the names in that folder
// that do not begin with "." (and, before the last level, are folders), in
// the order the file system lists them; other levels are joined as they
// stand. Unreadable folders give nothing. Whether the last level exists is
// left to the caller.
std::vector<std::filesystem::path> muster_pfade(const std::filesystem::path& basis,
                                                std::initializer_list<std::string_view> stufen);

// Of the candidates that exist (as regular files when `nur_dateien`), the one
// modified last; on equal times the first. None when none exists.
std::optional<std::string> neueste(const std::vector<std::filesystem::path>& kandidaten,
                                   bool nur_dateien = false);

struct DjProgramm;

// The library of one DJ program: `hand` when it is given (not empty) and
// counts (an existing folder for a program whose library is a folder,
// anything existing otherwise), else what the program's locator rule finds.
std::optional<std::string> finde(const DjProgramm& programm,
                                 const std::optional<std::string>& hand = std::nullopt,
                                 const Suchorte& orte = Suchorte::echt());

}  // namespace kelvo::konfig
