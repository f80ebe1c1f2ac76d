// The back office's booking pages in Chromium against a real verdano: the
// DJ's login, a booking with a full plan whose every text is markup that must
// stay text, editing, the customer's wish link in a browser without the DJ's
// cookie, accepting the wishes, linking a session by hand, and the refusals
// (another DJ's booking, forms without the session's token, a revoked link).
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import {
  DEMO_NAME, DEMO_PASSWORT, abbauen, anmelden, backoffice, bild, browser, djAnlegen, seite, seiteBeenden,
} from "../hilfe.js";

const GROSS = { breite: 1100, hoehe: 900 };

// A text that would run a script, load an image and break out of an
// attribute if a page put it out as markup.
const B = (wo) => `${wo} "'><script>window.boese=1</script><img src=x onerror="window.boese=2">`;

const DATUM = "2026-03-04";
const GIG = {
  datum: DATUM, occasion: "Hochzeit", kunde: B("Kunde"), ort: B("Ort"), kontakt: B("Kontakt"),
  gaeste: "120", ankunft: "17:30", couple: B("Paar"), djArrival: "16:45",
};
const STILE = [B("Stil"), "80er"];
// The first row of each list of the form; links must be http(s), so they carry no markup.
const ZEILEN = {
  song_title: B("Lied"), song_note: B("Liednotiz"), song_url: "https://musik.invalid/lied?a=1&b='2'",
  tl_time: "19:00", tl_iso: `${DATUM}T19:00`, tl_title: B("Einzug"), tl_detail: B("Ablaufdetail"),
  tl_playlist: B("Einzugsmusik"),
  pl_title: B("Playlist"), pl_note: B("Playlistnotiz"), pl_url: "https://musik.invalid/pl/1",
};
const PLAN = {
  facts: { couple: GIG.couple, djArrival: GIG.djArrival },
  styles: STILE,
  songs: [{ title: ZEILEN.song_title, note: ZEILEN.song_note, url: ZEILEN.song_url }],
  timeline: [{ time: ZEILEN.tl_time, iso: ZEILEN.tl_iso, title: ZEILEN.tl_title, detail: ZEILEN.tl_detail,
    playlist: ZEILEN.tl_playlist }],
  playlists: [{ title: ZEILEN.pl_title, note: ZEILEN.pl_note, url: ZEILEN.pl_url }],
};
// What the customer sends: one wish, one style, one playlist.
const KUNDE = {
  song_title: B("Wunschlied"), song_note: B("Eröffnungstanz"), song_url: "https://musik.invalid/wunsch",
  styles: B("Kundenstil"), pl_title: B("Kundenplaylist"), pl_url: "https://musik.invalid/kunde",
};
const ZWEITER = { name: "zweiter", passwort: "anderes-pw-5678" };

// Nothing of the texts became a script or an image, and no script ran.
async function harmlos(p) {
  assert.equal(await p.evaluate(() => window.boese), undefined);
  assert.equal(await p.locator("script, img").count(), 0);
}

// Clicks a button that sends its form; the response of the page it leads to.
async function absenden(p, knopf) {
  const [antwort] = await Promise.all([p.waitForNavigation(), knopf.click()]);
  return antwort;
}
const knopf = (p, name) => p.getByRole("button", { name, exact: true });
const text = async (l) => (await l.textContent()).trim();
const zeilenTexte = (l) => l.evaluateAll((zeilen) => zeilen.map((z) => [...z.cells].map((c) => c.textContent.trim())));
const plan = async (p) => JSON.parse(await p.locator("#plan").inputValue());

async function einloggen(p, url, name, passwort) {
  await p.goto(url + "/anmelden");
  await p.locator("#name").fill(name);
  await p.locator("#passwort").fill(passwort);
  const antwort = await absenden(p, knopf(p, "Anmelden"));
  assert.equal(antwort.status(), 200);
  assert.equal(p.url(), url + "/buchungen");
}

describe("Buchungen im Back Office", () => {
  const u = {};
  before(async () => {
    u.bo = await backoffice();
    djAnlegen(u.bo, ZWEITER.name, "Zweiter DJ", ZWEITER.passwort);
    u.b = await browser();
  });
  beforeEach(async () => {
    u.p = null;
    u.p = await seite(u.b, u.bo.url + "/anmelden", GROSS);
  });
  afterEach(async () => {
    const p = u.p;
    u.p = null;
    await seiteBeenden(p);
  });
  after(async () => {
    const fehler = [];
    for (const k of [u.kunde, u.zweiter]) await k?.close().catch((e) => fehler.push(e));
    await abbauen(u);
    if (fehler.length) throw fehler[0];
  });
  const buchungUrl = () => `${u.bo.url}/buchung?id=${u.id}`;

  test("Anmeldung, Buchung mit vollem Plan, jeder Text bleibt Text, Bearbeiten", async () => {
    const { p, bo } = u;
    await einloggen(p, bo.url, DEMO_NAME, DEMO_PASSWORT);
    const kekse = await u.b.cookies(bo.url);
    assert.equal(kekse.length, 1);
    assert.equal(kekse[0].name, "verdano");
    assert.equal(kekse[0].httpOnly, true);
    assert.equal(kekse[0].sameSite, "Strict");
    assert.equal(await p.evaluate(() => document.cookie), "");
    assert.equal(await text(p.locator("main .dim").first()), "Noch keine Buchungen.");

    await absenden(p, p.getByRole("link", { name: "Neue Buchung" }));
    assert.equal(p.url(), bo.url + "/buchung/neu");
    for (const [feld, wert] of Object.entries(GIG)) await p.locator("#" + feld).fill(wert);
    await p.locator("#styles").fill(STILE.join("\n"));
    for (const [feld, wert] of Object.entries(ZEILEN)) await p.locator(`input[name="${feld}"]`).first().fill(wert);
    await absenden(p, knopf(p, "Speichern"));
    const m = p.url().match(/\/buchung\?id=(\d+)&hinweis=angelegt$/);
    assert.ok(m, p.url());
    u.id = m[1];

    assert.equal(await text(p.locator(".hinweis")), "Buchung angelegt.");
    assert.equal(await text(p.locator("h1")), "Buchung 04.03.2026 · Hochzeit");
    for (const [feld, wert] of Object.entries(GIG)) assert.equal(await p.locator("#" + feld).inputValue(), wert, feld);
    assert.equal(await p.locator("#styles").inputValue(), STILE.join("\n") + "\n");
    for (const [feld, wert] of Object.entries(ZEILEN))
      assert.equal(await p.locator(`input[name="${feld}"]`).first().inputValue(), wert, feld);
    assert.deepEqual(await plan(p), PLAN);
    assert.ok((await p.locator("#plan").inputValue()).includes("<script>window.boese=1</script>"));
    await harmlos(p);

    // The list shows the texts as text.
    await p.goto(bo.url + "/buchungen");
    assert.deepEqual(await zeilenTexte(p.locator("main tbody tr")), [["04.03.2026", "Hochzeit", GIG.kunde, GIG.ort, "0", "0"]]);
    await harmlos(p);

    // Editing: the occasion becomes markup as well, the guests change.
    await p.goto(buchungUrl());
    const anlass = B("Hochzeit");
    await p.locator("#occasion").fill(anlass);
    await p.locator("#gaeste").fill("150");
    await absenden(p, knopf(p, "Speichern"));
    assert.equal(p.url(), buchungUrl() + "&hinweis=gespeichert");
    assert.equal(await text(p.locator(".hinweis")), "Gespeichert.");
    assert.equal(await text(p.locator("h1")), "Buchung 04.03.2026 · " + anlass);
    assert.equal(await p.locator("#occasion").inputValue(), anlass);
    assert.equal(await p.locator("#gaeste").inputValue(), "150");
    assert.deepEqual(await plan(p), PLAN);
    await harmlos(p);
    u.anlass = anlass;
  });

  test("Wunsch-Link: der Kunde sendet ohne Konto, der DJ übernimmt, Widerruf", async () => {
    const { p, bo } = u;
    assert.ok(u.id, "Buchung aus dem ersten Test");
    await p.goto(buchungUrl());
    await absenden(p, knopf(p, "Neuen Link anlegen"));
    const link = await text(p.locator("#neuer-link"));
    assert.match(link, new RegExp(`^${bo.url}/wunsch/[0-9a-f]{64}$`));
    // Shown once only.
    await p.goto(buchungUrl());
    assert.equal(await p.locator("#neuer-link").count(), 0);

    // The customer: a browser of their own, without the DJ's cookie.
    u.kunde = await browser();
    const kp = await seite(u.kunde, link, GROSS);
    assert.equal(await text(kp.locator("h1")), `Musikwünsche für ${u.anlass} am 04.03.2026`);
    for (const [feld, wert] of Object.entries(KUNDE))
      await kp.locator(`[name="${feld}"]`).first().fill(wert);
    const gesendet = await absenden(kp, knopf(kp, "Wünsche senden"));
    assert.equal(gesendet.status(), 200);
    assert.equal(await text(kp.locator(".hinweis")), "Danke! 3 Wünsche gesendet.");
    const bisher = (status) => [
      `Musikwunsch: ${KUNDE.song_title} · ${KUNDE.song_note} (${status})`,
      `Stil: ${KUNDE.styles} (${status})`,
      `Playlist: ${KUNDE.pl_title} (${status})`,
    ];
    assert.deepEqual(await kp.locator("main ul li").allTextContents(), bisher("offen"));
    await harmlos(kp);
    await bild(kp, "buchung-kunde");
    assert.deepEqual(await u.kunde.cookies(), []);

    // The DJ sees the wishes as text and accepts them all.
    await p.goto(buchungUrl());
    const wuensche = p.locator("#wuensche + table tbody tr");
    const erwartet = [
      ["Musikwunsch", KUNDE.song_title, KUNDE.song_note, KUNDE.song_url],
      ["Stil", KUNDE.styles, "", ""],
      ["Playlist", KUNDE.pl_title, "", KUNDE.pl_url],
    ];
    const spalten = async () => (await zeilenTexte(wuensche)).map((z) => [z.slice(0, 4), z[5]]);
    assert.deepEqual(await spalten(), erwartet.map((z) => [z, "Übernehmen Verwerfen"]));
    assert.deepEqual(await wuensche.locator("a").evaluateAll((as) => as.map((a) => a.getAttribute("href"))),
      [KUNDE.song_url, KUNDE.pl_url]);
    await harmlos(p);
    await absenden(p, knopf(p, "Alle offenen übernehmen"));
    assert.equal(await text(p.locator(".hinweis")), "Wünsche in den Plan übernommen.");
    assert.deepEqual(await spalten(), erwartet.map((z) => [z, "übernommen"]));
    assert.equal(await knopf(p, "Alle offenen übernehmen").count(), 0);
    assert.deepEqual(await plan(p), {
      ...PLAN,
      styles: [...STILE, KUNDE.styles],
      songs: [...PLAN.songs, { title: KUNDE.song_title, note: KUNDE.song_note, url: KUNDE.song_url }],
      playlists: [...PLAN.playlists, { title: KUNDE.pl_title, note: "", url: KUNDE.pl_url }],
    });
    await harmlos(p);
    await bild(p, "buchung-seite");
    await kp.goto(link);
    assert.deepEqual(await kp.locator("main ul li").allTextContents(), bisher("übernommen"));

    // Revoked: the customer's link no longer opens, nor takes a form.
    await absenden(p, knopf(p, "Widerrufen"));
    assert.equal(await text(p.locator(".hinweis")), "Link widerrufen.");
    const linkZeile = (await zeilenTexte(p.locator("#kundenlink ~ table tbody tr")))[0];
    assert.deepEqual([linkZeile[3], linkZeile[4]], ["3", "widerrufen"]);
    const weg = await kp.goto(link);
    assert.equal(weg.status(), 404);
    assert.equal(await text(kp.locator("h1")), "Dieser Link gilt nicht mehr");
    const post = await kp.request.post(link, { form: { styles: "Noch einer" } });
    assert.equal(post.status(), 404);
    await seiteBeenden(kp);
  });

  test("Eine Session von Hand der Buchung zuordnen", async () => {
    const { p, bo } = u;
    assert.ok(u.id, "Buchung aus dem ersten Test");
    // Uploaded through the app's route, three days before the booking's evening.
    const token = await anmelden(bo.url);
    const hoch = await fetch(bo.url + "/api/?route=dj-sessions/upload", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Upload-Token": token },
      body: JSON.stringify({ sessions: [{ source: "djay", source_uuid: "u-1", started_at: "2026-03-01 20:00:00",
        tracks: [{ position: 1, artist: "A", title: "T", played_at: "2026-03-01 20:00:00" }] }] }),
    });
    assert.equal(hoch.status, 200, await hoch.text());

    await p.goto(buchungUrl());
    assert.match(await text(p.locator("#sessions + p")), /^Keine Session zugeordnet\./);
    await p.goto(bo.url + "/sessions");
    const wahl = p.locator('select[name="buchung"]');
    assert.equal(await wahl.count(), 1);
    assert.equal(await wahl.inputValue(), "auto");
    assert.equal(await p.locator("main td .dim").count(), 0, "nicht automatisch zugeordnet");
    assert.equal(await text(wahl.locator(`option[value="${u.id}"]`)), `04.03.2026 · ${u.anlass} · ${GIG.kunde}`);
    u.sitzung = await p.locator('input[name="sitzung"]').inputValue();
    await wahl.selectOption(u.id);
    await absenden(p, knopf(p, "Zuordnen"));
    assert.equal(await text(p.locator(".hinweis")), "Zuordnung gespeichert.");
    assert.equal(await wahl.inputValue(), u.id);
    await harmlos(p);

    await p.goto(buchungUrl());
    assert.deepEqual((await p.locator("#sessions + ul li").allTextContents()).map((s) => s.replace(/^.* · djay/, "djay")),
      ["djay · 1 Titel · von Hand"]);
  });

  test("Abgelehnt: die Buchung eines anderen DJs und Formulare ohne das Token der Sitzung", async () => {
    const { p, bo } = u;
    assert.ok(u.id && u.sitzung, "Buchung und Session aus den Tests davor");
    await p.goto(buchungUrl());
    const vorher = await plan(p);

    // Another DJ, in a browser of their own: neither the page nor a form of theirs reaches the booking.
    u.zweiter = await browser();
    const p2 = await seite(u.zweiter, bo.url + "/anmelden", GROSS);
    await einloggen(p2, bo.url, ZWEITER.name, ZWEITER.passwort);
    const fremd = await p2.goto(buchungUrl());
    assert.equal(fremd.status(), 403);
    assert.equal(await text(p2.locator("h1")), "Kein Zugriff");
    const csrf2 = await p2.locator('input[name="csrf"]').first().inputValue();
    const version = await p.locator('input[name="version"]').first().inputValue();
    for (const [pfad, form] of [
      ["/buchung/speichern", { id: u.id, version, datum: "2026-03-05" }],
      ["/buchung/plan", { id: u.id, version, plan: "{}" }],
      ["/buchung/link", { id: u.id }],
      ["/buchung/wunsch", { id: u.id, aktion: "alle" }],
      ["/buchung/loeschen", { id: u.id, sicher: "1" }],
      ["/session/zuordnen", { sitzung: u.sitzung, buchung: "keine" }],
    ]) {
      const r = await p2.request.post(bo.url + pfad, { form: { csrf: csrf2, ...form }, maxRedirects: 0 });
      assert.equal(r.status(), 403, pfad);
    }
    await seiteBeenden(p2);

    // The DJ's own edit form, sent without the page: refused without the
    // session's token or from another site, taken with it.
    const formular = await p.locator('form[action="/buchung/speichern"]')
      .evaluate((f) => [...new FormData(f)].map(([k, v]) => [k, k === "gaeste" ? "7" : v]));
    const csrf = formular.find(([k]) => k === "csrf")[1];
    const senden = (ohne, andere, kopf = {}) => p.request.post(bo.url + "/buchung/speichern", {
      data: new URLSearchParams([...formular.filter(([k]) => k !== ohne), ...andere]).toString(),
      headers: { "Content-Type": "application/x-www-form-urlencoded", ...kopf },
      maxRedirects: 0,
    });
    for (const [fall, r] of [
      ["ohne csrf", () => senden("csrf", [])],
      ["falsches csrf", () => senden("csrf", [["csrf", "0".repeat(csrf.length)]])],
      ["fremde Origin", () => senden(null, [], { Origin: "http://fremd.invalid" })],
      ["fremde Seite", () => senden(null, [], { "Sec-Fetch-Site": "cross-site" })],
    ]) {
      const antwort = await r();
      assert.equal(antwort.status(), 403, fall);
      assert.match(await antwort.text(), /<h1>Formular abgelehnt<\/h1>/, fall);
    }
    await p.goto(buchungUrl());
    assert.equal(await p.locator("#gaeste").inputValue(), "150");
    assert.equal(await p.locator('input[name="version"]').first().inputValue(), version);
    assert.deepEqual(await plan(p), vorher);

    const richtig = await senden(null, []);
    assert.equal(richtig.status(), 303);
    assert.equal(richtig.headers().location, `/buchung?id=${u.id}&hinweis=gespeichert`);
    await p.goto(buchungUrl());
    assert.equal(await p.locator("#gaeste").inputValue(), "7");
  });
});
