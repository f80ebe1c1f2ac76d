// The shared state of the local service.
//
// Every piece is an immutable object published whole through a shared
// pointer (GeteilterZeiger, whose lock covers only the pointer copy): a
// request takes the current object once and keeps working on it while a
// newer one replaces it; no lock is held while serving.
//
// Two background threads keep part of it current: the refresh thread (every
// 90 s: djay's transition memory, the played counts, and a reset of the two
// energy caches) and the one-time loader of the collective memory. Both are
// started by the service's start-up and stop with the state.
//
// The settings are resolved once when the service loads (konfig::
// Einstellungen, including the test settings KELVO_AUFFRISCHEN_S and
// KELVO_GEMEINSAM_TIMEOUT_S); the library paths in use are published like the
// rest, since the setup page may change them while the service runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include "base/geteilt.h"

#include "base/beobachter.h"
#include "engine/bibliothek.h"
#include "engine/gedaechtnisbild.h"
#include "engine/motor.h"
#include "keys/gedaechtnis.h"
#include "konfig/einstellungen.h"
#include "quellen/quelle.h"
#include "sync/client.h"

namespace kelvo::service {

template <class T>
class Veroeffentlicht {
 public:
  Veroeffentlicht() : p_(std::make_shared<const T>()) {}
  std::shared_ptr<const T> holen() const { return p_.load(std::memory_order_acquire); }
  void setzen(std::shared_ptr<const T> neu) { p_.store(std::move(neu), std::memory_order_release); }
  void setzen(T neu) { setzen(std::make_shared<const T>(std::move(neu))); }

 private:
  GeteilterZeiger<const T> p_;
};

struct Zustand {
  konfig::Einstellungen einstellungen;  // resolved once at load
  sync::Umfeld umfeld;                  // the back-office client's part of them
  std::string hier;                     // folder of the pages and the logo
  int port = 8765;

  // The DJ programs' libraries in use.
  Veroeffentlicht<konfig::Bibliotheksorte> orte;
  // Looks the libraries up again (after the setup page stored a path or an
  // upload located them) and publishes them.
  void orte_neu();

  Veroeffentlicht<engine::Bibliothek> bib;               // the library list
  Veroeffentlicht<engine::Gedaechtnisbild> gedaechtnis;  // plays and followers, published as one
  Veroeffentlicht<engine::GespieltNk> gespielt_nk;       // played counts, a view into `gedaechtnis`
  // The collective memory; shared with the collective loader, which may outlive a
  // stopped service by its request time-out.
  std::shared_ptr<Veroeffentlicht<engine::Gemeinsam>> gemeinsam =
      std::make_shared<Veroeffentlicht<engine::Gemeinsam>>();
  // The registered DJ programs bound to `orte`, and the memory of each as
  // last read, in the same order.
  std::vector<quellen::Programmleser> programme;
  std::vector<keys::Gedaechtnis> gedaechtnisse;
  // The program whose memory is the only one with entries: it lives only
  // in the published `gedaechtnis` (as its keys::Gedaechtnis part), its
  // slot above is empty.
  std::optional<std::size_t> gedaechtnis_im_speicher;
  // What the refresh thread saw last: per program the signature of the
  // database its memory was read from (taken before the read), and the
  // learned database's (measured energy levels). Loading thread, then the
  // refresh thread only.
  std::vector<std::optional<Signatur>> gedaechtnis_sig;
  std::optional<Signatur> lern_sig;

  // The engine with its lazy caches; created by the start-up once the
  // database path is known.
  std::unique_ptr<engine::Motor> motor;

  // The published objects of this moment, each taken once.
  engine::Stand stand() const {
    return engine::Stand{bib.holen(), gedaechtnis.holen(), gemeinsam->holen(), gespielt_nk.holen()};
  }

  // The refresh thread; stopped and joined when the state ends.
  std::condition_variable_any weck;
  std::mutex weck_lock;
  std::jthread auffrischer;

  ~Zustand() {
    if (auffrischer.joinable()) {
      auffrischer.request_stop();
      weck.notify_all();
      auffrischer.join();
    }
  }
};

// Start-up steps of the engine's part of the state (one function per group
// of steps, each going on after its own errors as described there and
// reporting them on the error stream, base/meldung.h). Called by
// Backend::lade() in the fixed order, the memories beside the catalogues and
// the library list on a second thread.

// Creates the engine for z.einstellungen.db with the real sources.
void erstelle_motor(Zustand& z);
// Builds the engine's caches that need no memory, for the published library
// (Motor::vorbereite), or with `nur_dateien` only those read from the
// programs' files (Motor::vorbereite_dateien), for the other loading thread
// once its own steps are done. A failure leaves a line on the error stream,
// and the first request builds what is missing. May run beside
// lade_gedaechtnisse.
void bereite_vor(Zustand& z, bool nur_dateien = false);
// Each program's memory (empty on any failure, with a line on the error
// stream), merged in the programs' order into `gedaechtnis`; `gemeinsam`
// starts empty. Reads only the programs' files, so it may run beside
// lade_kataloge and the library load.
void lade_gedaechtnisse(Zustand& z);
// Each program's catalogue rows, then the DJ's own folders; a part that
// fails leaves "<program>-Katalog uebersprungen: <error>" (or
// "Ordner-Katalog uebersprungen: ...") on the error stream and is passed
// over.
void lade_kataloge(Zustand& z);
// `gespielt_nk` from the plays of `gedaechtnis`, then the refresh thread.
void starte_auffrischen(Zustand& z);
// Starts the one-time loader of the collective memory on a detached thread
// (the service does not wait for it). Called right before the port is bound.
void starte_gemeinsam(Zustand& z);
// Builds the engine's lazy caches the way a /jetzt and a /fuer would, and
// keeps the lists of that /jetzt, so a first poll that finds the running
// title unchanged answers from them; false when stopped first or when a
// build failed (reported on the error stream). Called at the end of loading
// and by the refresh thread.
bool waerme(Zustand& z, std::stop_token halt = {});
// One pass of the refresh thread: the memories that grow while the service
// runs (djay's, Mixxx's) read again when their database's signature changed
// and merged with the others of the start, the played counts; the energy
// caches dropped when a memory or the learned database changed. True when
// anything was dropped (the caller builds the caches again). Errors leave
// the previous memory in place.
bool frische_auf(Zustand& z);

// The collective loader's body: the back office's transitions (token and
// base URL from the configuration, `timeout_s` per request), cached in
// gemeinsam.json beside the learned database; without them the cache file.
// Publishes into `ziel`. Raises for data of the wrong shape (then nothing is
// published).
void gemeinsam_laden(const sync::Umfeld& umfeld, double timeout_s,
                     Veroeffentlicht<engine::Gemeinsam>& ziel);

}  // namespace kelvo::service
