// The offline pass: a JSON payload signed with Ed25519, both parts in unpadded URL-safe base64 joined by
// a dot. `verificarPase` follows the launcher's own check step by step, so browser tests can stand in
// for the shell's `pase_verificar` with the same answers.
import { createPrivateKey, createPublicKey, sign, verify } from "node:crypto";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export const RUTA_CLAVE_DEMO = fileURLToPath(new URL("../clave-demo-pase.pem", import.meta.url));
export const RUTA_CONFIGURACION = fileURLToPath(new URL("../../config/velquora.json", import.meta.url));

export function leerClavePrivada(ruta = RUTA_CLAVE_DEMO) {
  return createPrivateKey(readFileSync(ruta));
}

// The public half as the launcher's configuration writes it: 44 characters of padded base64.
export function clavePublicaBase64(clavePrivada) {
  const x = createPublicKey(clavePrivada).export({ format: "jwk" }).x;
  return Buffer.from(x, "base64url").toString("base64");
}

export function clavePublicaConfigurada(ruta = RUTA_CONFIGURACION) {
  return JSON.parse(readFileSync(ruta, "utf8")).claves?.paseDemo ?? "";
}

// contenido: the payload object, or its JSON text exactly as it is to be signed.
export function firmarPase(contenido, clavePrivada) {
  const texto = typeof contenido === "string" ? contenido : JSON.stringify(contenido);
  const carga = Buffer.from(texto, "utf8");
  const firma = sign(null, carga, clavePrivada);
  return `${carga.toString("base64url")}.${firma.toString("base64url")}`;
}

const BASE64URL = /^[A-Za-z0-9_-]*$/;

function decodificarEstricto(parte) {
  if (!BASE64URL.test(parte) || parte.length % 4 === 1) return null;
  const bytes = Buffer.from(parte, "base64url");
  // Leftover bits in the last character must be zero: re-encoding gives the same text.
  return bytes.toString("base64url") === parte ? bytes : null;
}

function clavePublicaDe(textoBase64) {
  const limpio = textoBase64.trim();
  if (!/^[A-Za-z0-9+/]{43}=$/.test(limpio)) return null;
  const bytes = Buffer.from(limpio, "base64");
  if (bytes.length !== 32 || bytes.toString("base64") !== limpio) return null;
  try {
    return createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: bytes.toString("base64url") }, format: "jwk" });
  } catch {
    return null;
  }
}

const enteroNoNegativo = (texto, valor) =>
  typeof valor === "number" && Number.isSafeInteger(valor) && valor >= 0 && /^\d+$/.test(texto);

export function verificarPase(pase, clavePublicaB64, ahoraMs = Date.now()) {
  const clave = clavePublicaDe(clavePublicaB64 ?? "");
  if (!clave) return { ok: false, motivo: "sin_clave" };
  const partes = pase.split(".");
  if (partes.length !== 2) return { ok: false, motivo: "formato" };
  const carga = decodificarEstricto(partes[0]);
  const firma = decodificarEstricto(partes[1]);
  if (!carga || !firma || firma.length !== 64) return { ok: false, motivo: "formato" };
  let valida = false;
  try {
    valida = verify(null, carga, clave, firma);
  } catch {
    valida = false;
  }
  if (!valida) return { ok: false, motivo: "firma" };
  const textoCarga = carga.toString("utf8");
  let contenido;
  try {
    contenido = JSON.parse(textoCarga);
  } catch {
    return { ok: false, motivo: "formato" };
  }
  if (!contenido || typeof contenido !== "object" || Array.isArray(contenido)) return { ok: false, motivo: "formato" };
  // The literal text decides "1" versus "1.0"; JSON.parse alone would accept both.
  const literal = (campo) => textoCarga.match(new RegExp(`"${campo}"\\s*:\\s*([-0-9.eE+]+)`))?.[1] ?? "";
  if (!enteroNoNegativo(literal("v"), contenido.v) || contenido.v !== 1) return { ok: false, motivo: "formato" };
  if (!enteroNoNegativo(literal("vence"), contenido.vence)) return { ok: false, motivo: "formato" };
  if (contenido.vence < Math.max(0, Math.floor(ahoraMs))) return { ok: false, motivo: "vencido" };
  return { ok: true, contenido };
}
