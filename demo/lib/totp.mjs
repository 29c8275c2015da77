// Time-based one-time codes (RFC 6238: HMAC-SHA1, 30 s steps, 6 digits), so the demo's two-step
// account works with any authenticator app.
import { createHmac, randomBytes } from "node:crypto";

const ALFABETO = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

export function secretoNuevo() {
  const bytes = randomBytes(20);
  let bits = "";
  for (const b of bytes) bits += b.toString(2).padStart(8, "0");
  let salida = "";
  for (let i = 0; i + 5 <= bits.length; i += 5) salida += ALFABETO[parseInt(bits.slice(i, i + 5), 2)];
  return salida;
}

function decodificarBase32(texto) {
  let bits = "";
  for (const c of texto.replace(/=+$/, "").toUpperCase()) {
    const v = ALFABETO.indexOf(c);
    if (v < 0) throw new Error("secreto base32 inválido");
    bits += v.toString(2).padStart(5, "0");
  }
  const bytes = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) bytes.push(parseInt(bits.slice(i, i + 8), 2));
  return Buffer.from(bytes);
}

export function codigoTotp(secreto, ahoraMs, paso = 0) {
  const contador = Math.floor(ahoraMs / 30000) + paso;
  const mensaje = Buffer.alloc(8);
  mensaje.writeBigUInt64BE(BigInt(contador));
  const hmac = createHmac("sha1", decodificarBase32(secreto)).update(mensaje).digest();
  const desplazamiento = hmac[hmac.length - 1] & 0x0f;
  const numero = (hmac.readUInt32BE(desplazamiento) & 0x7fffffff) % 1_000_000;
  return String(numero).padStart(6, "0");
}

// One step of drift either way, as authenticator apps and servers usually allow.
export function totpValido(secreto, codigo, ahoraMs) {
  return [-1, 0, 1].some((paso) => codigoTotp(secreto, ahoraMs, paso) === codigo);
}

export function uriTotp(secreto, email) {
  return `otpauth://totp/Velquora%20Games:${encodeURIComponent(email)}?secret=${secreto}&issuer=Velquora%20Games`;
}
