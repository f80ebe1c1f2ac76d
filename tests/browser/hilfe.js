// Shared pieces of the browser tests: generated demo data in a temporary
// home, the back office verdano, the real service, and Chromium driven
// through playwright-core. Nothing here reaches beyond 127.0.0.1.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, beforeEach } from "node:test";
import { chromium } from "playwright-core";

export const BIN = process.env.KELVO_BIN_DIR || path.resolve(import.meta.dirname, "../../build/dev/bin");
export const BILDER = process.env.KELVO_BILDER_DIR || path.join(BIN, "..", "browser-bilder");
export const CHROMIUM = process.env.KELVO_CHROMIUM || "/usr/bin/chromium";
fs.mkdirSync(BILDER, { recursive: true });

export function freierPort() {
  return new Promise((ok, fehl) => {
    const s = net.createServer();
    s.once("error", fehl);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

const warte = (ms) => new Promise((r) => setTimeout(r, ms));

function portOffen(port) {
  return new Promise((ok) => {
    const c = net.connect({ host: "127.0.0.1", port });
    c.once("connect", () => { c.destroy(); ok(true); });
    c.once("error", () => ok(false));
  });
}

// Children still running when the test process ends are killed, so an
// aborted run leaves no service or back office behind.
const laufend = new Set();
process.on("exit", () => { for (const k of laufend) k.kill("SIGKILL"); });

// A child process with its output kept for failure messages.
export class Prozess {
  constructor(programm, args, env) {
    this.ausgabe = "";
    this.kind = spawn(programm, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    laufend.add(this.kind);
    this.kind.stdout.on("data", (d) => { this.ausgabe += d; });
    this.kind.stderr.on("data", (d) => { this.ausgabe += d; });
    this.ende = new Promise((ok) => this.kind.once("exit", (code, sig) => {
      laufend.delete(this.kind);
      ok({ code, sig });
    }));
  }
  async warteAufPort(port, sek = 30) {
    const frist = Date.now() + sek * 1000;
    while (Date.now() < frist) {
      if (await portOffen(port)) return;
      if (this.kind.exitCode !== null) break;
      await warte(100);
    }
    throw new Error(`Port ${port} nicht offen. Ausgabe:\n${this.ausgabe}`);
  }
  // The first match of `muster` in the output, as soon as it is written.
  warteAufZeile(muster, sek = 15) {
    return new Promise((ok, fehl) => {
      const pruefe = () => {
        const m = this.ausgabe.match(muster);
        if (!m) return;
        fertig();
        ok(m);
      };
      const frist = setTimeout(() => {
        fertig();
        fehl(new Error(`Keine Zeile ${muster}. Ausgabe:\n${this.ausgabe}`));
      }, sek * 1000);
      const fertig = () => {
        clearTimeout(frist);
        this.kind.stdout.off("data", pruefe);
        this.kind.stderr.off("data", pruefe);
      };
      // Registered after the constructor's listeners, so the text is already appended.
      this.kind.stdout.on("data", pruefe);
      this.kind.stderr.on("data", pruefe);
      pruefe();
    });
  }
  // Ends the process: SIGTERM, and SIGKILL when it has not ended after `sek`.
  async beende(sek = 10) {
    if (this.kind.exitCode === null && this.kind.signalCode === null) this.kind.kill("SIGTERM");
    const notfall = setTimeout(() => this.kind.kill("SIGKILL"), sek * 1000);
    try {
      return await this.ende;
    } finally {
      clearTimeout(notfall);
    }
  }
}

// A temporary home with a generated demo library (djay, Serato, learned
// database) below it.
export function demoHeim({ titel = 400, warten = false } = {}) {
  const heim = fs.mkdtempSync(path.join(os.tmpdir(), "kelvo-browser-"));
  const args = ["anlegen", heim, "--titel", String(titel)];
  if (warten) args.push("--warten");
  execFileSync(path.join(BIN, "demo_daten"), args, { stdio: "pipe" });
  return heim;
}

export function demoTitel(heim) {
  const stand = JSON.parse(fs.readFileSync(path.join(heim, "demo_stand.json"), "utf8"));
  return stand.titel.map(([artist, title, genre, fam, bpm]) => ({ artist, title, genre, fam, bpm }));
}

// The next title of the simulated set; returns the line the tool prints.
export function naechsterTitel(heim) {
  return execFileSync(path.join(BIN, "demo_daten"), ["weiter", heim], { encoding: "utf8" });
}

export const djayPfad = (heim) => path.join(heim, "Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db");
export const datenOrdner = (heim) => path.join(heim, ".config/rirovizova");

export const DEMO_NAME = "demo";
export const DEMO_PASSWORT = "geheim-1234";

// The back office verdano on a fresh SQLite database in a folder of its own,
// with the demo account made by the operator command (the cheapest password
// hash, so logins stay fast); `args` are further settings. Resolves to
// {prozess, url, ordner, einstellungen}.
export async function backoffice(args = []) {
  const ordner = fs.mkdtempSync(path.join(os.tmpdir(), "kelvo-verdano-"));
  const einstellungen = ["--datenbank", path.join(ordner, "verdano.sqlite"),
    "--passwort-ops", "1", "--passwort-mem", "8", ...args];
  const env = { PATH: process.env.PATH };
  djAnlegen({ einstellungen }, DEMO_NAME, "Demo DJ", DEMO_PASSWORT);
  const p = new Prozess(path.join(BIN, "verdano"),
    ["serve", "--adresse", "127.0.0.1", "--port", "0", ...einstellungen], env);
  const m = await p.warteAufZeile(/Verdano auf (http:\/\/127\.0\.0\.1:\d+)/);
  return { prozess: p, url: m[1], ordner, einstellungen };
}

// An account of the back office `bo` (or of its settings), made by the
// operator command.
export function djAnlegen(bo, name, anzeige, passwort) {
  execFileSync(path.join(BIN, "verdano"),
    ["dj-anlegen", name, anzeige, "--passwort-stdin", ...bo.einstellungen],
    { input: passwort + "\n", env: { PATH: process.env.PATH }, stdio: "pipe" });
}

// A login through the back office's route, as the app makes it; resolves to
// the token.
export async function anmelden(url, name = DEMO_NAME, passwort = DEMO_PASSWORT) {
  const antwort = await fetch(url + "/api/?route=dj-anmelden", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username: name, password: passwort }),
  });
  const j = await antwort.json();
  assert.equal(antwort.status, 200, JSON.stringify(j));
  return j.token;
}

// Writes a configuration in which the DJ is logged in and finished setup.
export function eingerichtet(heim, url, token) {
  fs.mkdirSync(datenOrdner(heim), { recursive: true });
  fs.writeFileSync(path.join(datenOrdner(heim), "rirovizova.conf"),
    `[verdano]\ntoken = ${token}\nurl = ${url}\nname = Demo DJ\n\n[app]\nsetup_done = 1\n\n`);
}

// The real service on a free port, on the demo home; resolves to {prozess, port, url}.
export async function dienst(heim, verdanoUrl, extra = {}) {
  const port = await freierPort();
  const env = {
    PATH: process.env.PATH,
    HOME: heim,
    KELVO_DB: path.join(datenOrdner(heim), "kelvo_spielhistorie.db"),
    RIROVIZOVA_CONF: path.join(datenOrdner(heim), "rirovizova.conf"),
    RIROVIZOVA_URL: verdanoUrl || "http://127.0.0.1:9",
    DJAY_DB: djayPfad(heim),
    SERATO_DIR: path.join(heim, "Music/_Serato_"),
    KELVO_RESSOURCEN: path.join(BIN, "resources"),
    KELVO_CODE_BEREIT: "1",
    LASTFM_KEY: "",
    ...extra,
  };
  const p = new Prozess(path.join(BIN, "backend"), [String(port)], env);
  await p.warteAufPort(port, 60);
  return { prozess: p, port, url: `http://127.0.0.1:${port}/` };
}

// Chromium as Debian ships it: headless, no sandbox (tests may run as root),
// nothing that would phone home, a fresh profile folder per browser.
export async function browser() {
  const profil = fs.mkdtempSync(path.join(os.tmpdir(), "kelvo-chromium-"));
  const kontext = await chromium.launchPersistentContext(profil, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 460, height: 760 },
    locale: "de-DE",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-dev-shm-usage"],
  });
  const schliessen = kontext.close.bind(kontext);
  kontext.close = async () => { await schliessen(); fs.rmSync(profil, { recursive: true, force: true }); };
  return kontext;
}

// A page of the window's size; every request to another host is refused and
// recorded, so a test can fail on it.
export async function seite(kontext, url, { breite = 460, hoehe = 760 } = {}) {
  const origin = new URL(url).origin;
  const fremd = [];
  const p = await kontext.newPage();
  await p.route("**/*", (route) => {
    const u = route.request().url();
    if (u.startsWith(origin + "/") || u === origin) return route.continue();
    fremd.push(u);
    return route.abort();
  });
  await p.setViewportSize({ width: breite, height: hoehe });
  const fehler = [];
  p.on("pageerror", (e) => fehler.push(String(e)));
  p.fremd = fremd;
  p.skriptFehler = fehler;
  await p.goto(url);
  return p;
}

export async function bild(p, name) {
  await p.screenshot({ path: path.join(BILDER, name + ".png"), fullPage: true });
}

export function aufraeumen(heim) {
  if (heim) fs.rmSync(heim, { recursive: true, force: true });
}

// Ends one test's page: it made no request to another host and raised no
// script error. The page is closed whether the checks pass or not.
export async function seiteBeenden(p) {
  if (!p) return;
  try {
    assert.deepEqual(p.fremd, [], "Anfragen an andere Hosts");
    assert.deepEqual(p.skriptFehler, [], "Skriptfehler");
  } finally {
    await p.close();
  }
}

// Ends one block: browser, service, back office with its database, and
// home, each step even when one before it fails; the first failure is
// raised afterwards.
export async function abbauen({ b, d, bo, heim }) {
  const fehler = [];
  for (const schritt of [() => b?.close(), () => d?.prozess.beende(), () => bo?.prozess.beende(),
    () => aufraeumen(bo?.ordner), () => aufraeumen(heim)]) {
    try {
      await schritt();
    } catch (e) {
      fehler.push(e);
    }
  }
  if (fehler.length) throw fehler[0];
}

// The hooks of one describe block. `aufbau(u)` sets up what the block needs
// in `u` (heim, bo, d), one field as soon as it exists, so that a failing
// set-up still ends what was started. Every test gets a fresh page `u.p` on
// the service in the block's browser, so no test depends on what an earlier
// one left on the page; after each test the shared checks run on its page.
export function umgebung(aufbau, groesse = {}) {
  const u = {};
  before(async () => {
    await aufbau(u);
    u.b = await browser();
  });
  beforeEach(async () => {
    u.p = null;
    u.p = await seite(u.b, u.d.url, groesse);
  });
  afterEach(async () => {
    const p = u.p;
    u.p = null;
    await seiteBeenden(p);
  });
  after(() => abbauen(u));
  return u;
}

// The live page's order of a suggestion list, as its legend explains it: by
// grade; within a grade proven or collective transitions first, then the
// same region, (in "Mein Stil" the more often played,) then the closest
// tempo (half and double tempo count as the same); ties keep the service's
// order.
const FARB_RANG = { perfekt: 0, passt: 1, tonart: 2, ok: 3, wechsel: 4 };
export function rangiert(liste, bezugBpm, art = "vorschlaege") {
  const abstand = (bpm) => (bezugBpm && bpm ? Math.min(...[1, 0.5, 2].map((f) => Math.abs((bpm * f) / bezugBpm - 1))) : 9.9);
  const schluessel = (v, i) => [FARB_RANG[v.farbe] ?? 4, v.bewaehrt || v.gemeinsam > 0 ? 0 : 1, v.region_match ? 0 : 1,
    art === "mein_stil" ? -(v.gespielt || 0) : 0, abstand(v.bpm), i];
  return liste.map((v, i) => [schluessel(v, i), v])
    .sort(([a], [b]) => { for (let n = 0; n < a.length; n++) if (a[n] !== b[n]) return a[n] - b[n]; return 0; })
    .map(([, v]) => v);
}

// The accessibility check: axe-core (pinned in package.json) on the page as
// it is, with the rules of WCAG 2.1 levels A and AA. Resolves to the
// violations, each with its rule, impact and the first few elements.
export async function axePruefung(p) {
  if (!(await p.evaluate(() => typeof window.axe !== "undefined")))
    await p.addScriptTag({ path: path.join(import.meta.dirname, "node_modules/axe-core/axe.min.js") });
  const v = await p.evaluate(async () => {
    const r = await window.axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } });
    return r.violations.map((x) => ({ regel: x.id, wirkung: x.impact, hilfe: x.help,
      stellen: x.nodes.slice(0, 4).map((n) => n.target.join(" ") + ": " + n.failureSummary) }));
  });
  return v;
}
