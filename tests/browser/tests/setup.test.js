// The setup page in Chromium: from the Verdano login through the library
// paths and the first upload to "Fertig", after which "/" is the live page.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { backoffice, bild, demoHeim, dienst, djayPfad, umgebung } from "../hilfe.js";

async function warteText(p, selektor, teil, zeit = 15000) {
  await p.waitForFunction(([s, t]) => {
    const e = document.querySelector(s);
    return e && e.textContent.includes(t);
  }, [selektor, teil], { timeout: zeit });
}

describe("Einrichtung", () => {
  const u = umgebung(async (u) => {
    u.heim = demoHeim({ titel: 200 });
    // Serato is "not found" at first: the DJ names it by hand.
    fs.renameSync(path.join(u.heim, "Music/_Serato_"), path.join(u.heim, "Serato-Kopie"));
    u.bo = await backoffice();
    u.d = await dienst(u.heim, u.bo.url, { SERATO_DIR: "" });
  });

  test("Anmeldung, Pfade, erster Upload und Fertig führen zur Live-Seite", async () => {
    const { p, heim } = u;
    await warteText(p, "h1", "Kelvo Dovar einrichten");
    await warteText(p, "#angemeldet", "Noch nicht angemeldet.");
    assert.equal(await p.locator("#fertig").isDisabled(), true);
    await warteText(p, "#serato", "nicht gefunden");
    await warteText(p, "#djay", djayPfad(heim));
    await bild(p, "setup-start");

    // A wrong password: the service's words.
    await p.locator("#user").fill("demo");
    await p.locator("#pass").fill("falsch");
    await p.locator("#login-knopf").click();
    await warteText(p, "#login-meldung", "Benutzername oder Passwort falsch (oder Zugang inaktiv).");
    await bild(p, "setup-login-falsch");

    // The upload before a login is refused in the service's words.
    await p.locator("#upload").click();
    await warteText(p, "#upload-meldung", "Nicht angemeldet.");

    await p.locator("#user").fill("demo");
    await p.locator("#pass").fill("geheim-1234");
    await p.locator("#pass").press("Enter");
    await warteText(p, "#login-meldung", "Angemeldet als Demo DJ.");
    await warteText(p, "#angemeldet", "Angemeldet als Demo DJ.");
    assert.equal(await p.locator("#login").isHidden(), true);
    assert.equal(await p.locator("#fertig").isDisabled(), false);

    // The Serato folder by hand (a plain browser has no folder chooser).
    assert.equal(await p.locator("#pfade-form").isVisible(), true);
    await p.locator("#pfad-serato").fill(path.join(heim, "Serato-Kopie"));
    await p.locator("#pfade-form button[type=submit]").click();
    await warteText(p, "#pfade-meldung", "Gespeichert.");
    await warteText(p, "#serato", path.join(heim, "Serato-Kopie"));

    await p.locator("#upload").click();
    await warteText(p, "#upload-meldung", "Sets gefunden", 60000);
    const text = await p.locator("#upload-meldung").textContent();
    // 14 earlier evenings and the running set from djay, two Serato sessions.
    assert.match(text, /^17 Sets gefunden, 17 neu\. In deinem Verdano-Konto: 17 Sets mit \d+ Titeln\.$/);
    await bild(p, "setup-upload");

    await Promise.all([p.waitForNavigation(), p.locator("#fertig").click()]);
    await warteText(p, "#jetzt-label", "Jetzt läuft");
    await p.locator("#liste .vorschlag").first().waitFor();
    await bild(p, "setup-fertig-live");
  });
});
