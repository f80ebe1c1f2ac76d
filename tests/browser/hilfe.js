// Shared pieces of the browser tests: generated demo data in a temporary
// home, the development back office, the real service, and Chromium driven
// through playwright-core. Nothing here reaches beyond 127.0.0.1.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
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

// A child process with its output kept for failure messages.
export class Prozess {
  constructor(programm, args, env) {
    this.ausgabe = "";
    this.kind = spawn(programm, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    this.kind.stdout.on("data", (d) => { this.ausgabe += d; });
    this.kind.stderr.on("data", (d) => { this.ausgabe += d; });
    this.ende = new Promise((ok) => this.kind.once("exit", (code, sig) => ok({ code, sig })));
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
  async warteAufZeile(muster, sek = 15) {
    const frist = Date.now() + sek * 1000;
    while (Date.now() < frist) {
      const m = this.ausgabe.match(muster);
      if (m) return m;
      await warte(50);
    }
    throw new Error(`Keine Zeile ${muster}. Ausgabe:\n${this.ausgabe}`);
  }
  async beende() {
    if (this.kind.exitCode === null && this.kind.signalCode === null) this.kind.kill("SIGTERM");
    return this.ende;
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

// The development back office with one user; resolves to {prozess, url}.
export async function backoffice(args = []) {
  const p = new Prozess(path.join(BIN, "verdano_dev"),
    ["0", "--benutzer", "demo:geheim-1234:Demo DJ", ...args], { PATH: process.env.PATH });
  const m = await p.warteAufZeile(/Verdano-Entwicklung auf (http:\/\/127\.0\.0\.1:\d+)/);
  return { prozess: p, url: m[1] };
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
  await kontext.route("**/*", (route) => {
    const u = route.request().url();
    if (u.startsWith(origin + "/") || u === origin) return route.continue();
    fremd.push(u);
    return route.abort();
  });
  const p = await kontext.newPage();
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

// Ends one test suite: the page made no request to another host and raised
// no script error; then browser, service, back office and home are removed.
export async function abbauen({ p, b, d, bo, heim }) {
  if (p) assert.deepEqual(p.fremd, [], "Anfragen an andere Hosts");
  if (p) assert.deepEqual(p.skriptFehler, []);
  await b?.close();
  await d?.prozess.beende();
  await bo?.prozess.beende();
  aufraeumen(heim);
}
