// The shell's rule on what our page may use: the microphone in the main window, nothing else. The engine's
// fake devices are used without its fake prompt, so each request goes through the shell's answer.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { iniciar } from "./lib/app.mjs";

let app;
before(async () => {
  app = await iniciar({
    entorno: {
      QTWEBENGINE_CHROMIUM_FLAGS: "--use-fake-device-for-media-stream",
    },
  });
});
after(() => app?.cerrar());

const pedir = (pagina, pedido) =>
  pagina.evaluate(
    (p) =>
      navigator.mediaDevices.getUserMedia(p).then(
        (s) => {
          const tipos = s.getTracks().map((t) => t.kind);
          s.getTracks().forEach((t) => t.stop());
          return tipos.join(",");
        },
        (e) => e.name,
      ),
    pedido,
  );

test("the main window's page gets the microphone only", async () => {
  const casos = [
    [{ audio: true }, "audio"],
    [
      {
        audio: {
          echoCancellation: true,
          noiseSuppression: true,
          autoGainControl: true,
        },
      },
      "audio",
    ],
    [{ video: true }, "NotAllowedError"],
    [{ audio: true, video: true }, "NotAllowedError"],
    // Asked again after a refusal: still answered by the rule.
    [{ audio: true }, "audio"],
  ];
  for (const [pedido, esperado] of casos)
    assert.equal(await pedir(app.pagina, pedido), esperado, JSON.stringify(pedido));
  // A request that is not answered would never settle; a refused one fails as refused.
  const posicion = await app.pagina.evaluate(
    () =>
      new Promise((ok) =>
        navigator.geolocation.getCurrentPosition(
          () => ok("concedida"),
          (e) => ok(e.code),
          { timeout: 5000 },
        ),
      ),
  );
  assert.equal(posicion, 1, "PERMISSION_DENIED");
});
