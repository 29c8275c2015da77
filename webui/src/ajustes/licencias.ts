// The libraries the launcher ships with, and their licences (shown on the About card).
export interface Biblioteca {
  nombre: string;
  licencia: string;
}

export const BIBLIOTECAS: readonly Biblioteca[] = [
  { nombre: "Qt 6 (WebEngine, Widgets, Network, DBus)", licencia: "LGPL-3.0-only" },
  { nombre: "OpenSSL 3", licencia: "Apache-2.0" },
  { nombre: "libcurl", licencia: "curl" },
  { nombre: "nlohmann/json", licencia: "MIT" },
  { nombre: "{fmt}", licencia: "MIT" },
  { nombre: "Zstandard", licencia: "BSD-3-Clause" },
  { nombre: "Brotli", licencia: "MIT" },
  { nombre: "libzip", licencia: "BSD-3-Clause" },
  { nombre: "libsecret", licencia: "LGPL-2.1-or-later" },
  { nombre: "ICU", licencia: "Unicode-3.0" },
  { nombre: "React, React DOM", licencia: "MIT" },
  { nombre: "Lucide", licencia: "ISC" },
  { nombre: "DOMPurify", licencia: "MPL-2.0 OR Apache-2.0" },
  { nombre: "markdown-it", licencia: "MIT" },
  { nombre: "node-qrcode", licencia: "MIT" },
  { nombre: "Inter, Rajdhani (Fontsource)", licencia: "OFL-1.1" },
];
