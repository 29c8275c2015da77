import { describe, expect, it } from "vitest";
import {
  etiquetaVistaPrevia,
  extension,
  nombreParaEnviar,
  nombrePegado,
  textoTamano,
  tipoDe,
  validarArchivo,
} from "../../../src/comunidad/comun/adjuntos";
import { textosAdjuntos } from "../../../src/comunidad/comun/textosAdjuntos";
import type { Adjunto } from "../../../src/comunidad/comun/tiposChat";

const es = textosAdjuntos.es;
const MIB = 1024 * 1024;

describe("attachment names and types", () => {
  // [name, type, size, text of the refusal or null]; the limit is 2 MB.
  it.each([
    ["programa.exe", "application/x-msdownload", 10, es.blocked],
    ["PROGRAMA.EXE", "", 10, es.blocked],
    ["virus.exe.", "", 10, es.blocked],
    ["virus.exe ", "application/octet-stream", 10, es.blocked],
    ["virus.exe . .", "", 10, es.blocked],
    ["virus.exe\u00a0", "", 10, es.blocked],
    ["foto\u202Egnp.exe", "", 10, es.blocked],
    ["foto.e\u200Bxe", "", 10, es.blocked],
    ["foto.ex\u202Ee", "", 10, es.blocked],
    ["x.\u2066bat\u2069", "", 10, es.blocked],
    ["script.JS", "text/javascript", 10, es.blocked],
    ["instalar.application", "", 10, es.blocked],
    ["disco.vhdx", "", 10, es.blocked],
    ["un.sh", "text/x-sh", 3 * MIB, es.blocked],
    ["x.exe", "image/png", 10, null],
    ["x.exe", "video/mp4", 10, null],
    ["notas.txt", "text/plain", 10, null],
    ["sin-extension", "", 10, null],
    ["exe", "", 10, null],
    ["foto.png", "image/png", 2 * MIB, null],
    ["foto.png", "image/png", 2 * MIB + 1, "Un archivo puede pesar hasta 2 MB."],
    ["vacio.txt", "text/plain", 0, es.empty],
  ])("%j as %j, %i bytes", (name, type, size, refusal) => {
    expect(validarArchivo({ name, type, size }, 2, es)).toBe(refusal);
  });

  it.each([
    ["x.exe", "image/png", "x.exe.png"],
    ["x.EXE.", "image/gif", "x.EXE.gif"],
    ["clip.bat", "video/webm", "clip.bat.webm"],
    ["peli.scr", "video/quicktime", "peli.scr.mov"],
    ["foto\u202Egnp.exe", "image/jpeg", "fotognp.exe.jpg"],
    ["foto.jpg", "image/jpeg", "foto.jpg"],
    ["notas.txt ", "text/plain", "notas.txt"],
    ["", "", "archivo"],
    ["...", "", "archivo"],
  ])("%j sent as %s is named %j", (nombre, mime, enviado) => {
    expect(nombreParaEnviar(nombre, mime)).toBe(enviado);
  });

  it.each([
    ["a.tar.gz", "gz"],
    ["sin", ""],
    [".bashrc", "bashrc"],
    ["a.", ""],
    ["A.PnG", "png"],
  ])("the extension of %j is %j", (nombre, ext) => {
    expect(extension(nombre)).toBe(ext);
  });

  it.each([
    ["image/jpeg", "imagen"],
    ["image/gif", "imagen"],
    ["image/svg+xml", "archivo"],
    ["video/quicktime", "video"],
    ["video/x-msvideo", "archivo"],
    ["", "archivo"],
  ])("%j is of kind %s", (mime, tipo) => {
    expect(tipoDe(mime)).toBe(tipo);
  });
});

describe("attachment texts", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [MIB, "1.0 MB"],
    [5.5 * MIB, "5.5 MB"],
  ])("%i bytes read %j", (bytes, texto) => {
    expect(textoTamano(bytes)).toBe(texto);
  });

  const adjunto = (tipo: Adjunto["tipo"], nombre: string): Adjunto => ({
    id: "a",
    tipo,
    nombre,
    mime: "",
    bytes: 1,
    ancho: null,
    alto: null,
    miniatura: false,
  });

  it.each([
    ["hola", adjunto("imagen", "f.png"), "es", "hola"],
    ["", adjunto("imagen", "f.png"), "es", "🖼️ Imagen"],
    ["", adjunto("imagen", "f.png"), "en", "🖼️ Image"],
    ["", adjunto("video", "v.mp4"), "en", "🎬 Video"],
    ["", adjunto("archivo", "informe\u202Efdp.exe"), "es", "📎 informefdp.exe"],
    ["", null, "es", ""],
  ] as const)("%j with %j in %s previews as %j", (texto, adj, idioma, vista) => {
    expect(etiquetaVistaPrevia({ texto, adjunto: adj }, textosAdjuntos[idioma])).toBe(vista);
  });

  it.each([
    [{ name: "image.png", type: "image/png" }, "captura-20260105-030405.png"],
    [{ name: "image.png", type: "image/jpeg" }, "captura-20260105-030405.jpg"],
    [{ name: "", type: "image/webp" }, "captura-20260105-030405.webp"],
    [{ name: "", type: "" }, "captura-20260105-030405.png"],
    [{ name: "plano.png", type: "image/png" }, "plano.png"],
  ])("a pasted %j is named %j", (archivo, nombre) => {
    expect(nombrePegado(archivo, new Date(2026, 0, 5, 3, 4, 5))).toBe(nombre);
  });
});
