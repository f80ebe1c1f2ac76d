// The routes of each part of the program, registered into the fixed route
// table by the part they belong to, and the small helpers they share.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/routen.h"
#include "service/zustand.h"

namespace kelvo::service {

// /status, /ordner (GET), /logo, the start page, /setup/fertig.
void registriere_basis(Routen& r, Zustand& z);
// /jetzt, /fuer, /suche, /lernstand, /katalog_neu.
void registriere_engine(Routen& r, Zustand& z);
// /setup/status, /setup/login, /setup/setpfad, /setup/upload, /buchungen/holen.
void registriere_sync(Routen& r, Zustand& z);
// /online_fuer, /online, /funde_gruppen, /funde.
void registriere_online(Routen& r, Zustand& z);
// /playlists, /vorlage_lernen.
void registriere_tags(Routen& r, Zustand& z);
// /auftraege, /auftrag, /partyplan, /partyplan_export.
void registriere_gigs(Routen& r, Zustand& z);

// A whole file, or none when it does not exist; raises on a read error.
std::optional<std::string> lies_datei(const std::string& pfad);

// Each of these works on the configuration file at `conf`.
// Setup is finished when a token is stored and `app`/`setup_done` is "1";
// any error counts as finished.
bool eingerichtet(const std::string& conf);
// The DJ's own music folders (`bibliothek`/`extra_ordner`): lines trimmed,
// empty ones dropped; any error gives the empty list.
std::vector<std::string> extra_ordner(const std::string& conf);
// Stores the folders: trimmed, empty ones and repeats dropped (first kept).
// Returns the cleaned list. Raises when the configuration cannot be saved.
std::vector<std::string> extra_ordner_setzen(const std::string& conf,
                                             const std::vector<std::string>& liste);
// Changes the stored folder list in one load-modify-save and stores it
// cleaned as extra_ordner_setzen does; returns the cleaned list.
std::vector<std::string> extra_ordner_aendern(
    const std::string& conf, const std::function<void(std::vector<std::string>&)>& aenderung);

}  // namespace kelvo::service
