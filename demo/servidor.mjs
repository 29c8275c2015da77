#!/usr/bin/env node
// A local stand-in for the Velquora Games platform: its HTTP API and its real-time WebSocket on
// 127.0.0.1, for tests and for the local demo.
//
//   node demo/servidor.mjs --puerto 0 [--carpeta DIR | --en-memoria] [--pruebas] [--sin-demo] [--salir-con-entrada]
//   node demo/servidor.mjs --en-marcha [--carpeta DIR]     (the demo running on that folder, or exit status 1)
//
// prints one JSON line with its addresses (usable as VELQUORA_SERVICIOS), then the demo accounts on
// stderr. It keeps its state in a folder of the user's data (another with --carpeta), so a restart finds the
// same accounts, sessions and uploads; tests get a platform in memory. Each area of the platform is a module
// that adds its routes; new areas (catalogue, download plans, signed storage URLs, ...) are added to MODULOS.
import { randomBytes } from "node:crypto";
import { createServer } from "node:http";
import { createInterface } from "node:readline";
import { readFileSync, rmSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { crearEnrutador, manejadorHttp } from "./lib/http.mjs";
import { crearEstado } from "./lib/estado.mjs";
import { registrarCuentas } from "./lib/cuentas.mjs";
import { registrarSinConexion } from "./lib/sinConexion.mjs";
import { registrarComunidad, RUTA_TIEMPO_REAL } from "./lib/comunidad.mjs";
import { registrarAmigos } from "./lib/amigos.mjs";
import { registrarChat } from "./lib/chat.mjs";
import { registrarLlamadas } from "./lib/llamadas.mjs";
import { registrarPerfiles } from "./lib/perfiles.mjs";
import { registrarForos } from "./lib/foros.mjs";
import { registrarNoticias } from "./lib/noticias.mjs";
import { registrarJams } from "./lib/jams.mjs";
import { registrarNavidad } from "./lib/navidad.mjs";
import { registrarMedios } from "./lib/medios.mjs";
import { registrarJuegos } from "./lib/juegos.mjs";
import { registrarActualizaciones } from "./lib/actualizaciones.mjs";
import { registrarHerramientas } from "./lib/herramientas.mjs";
import { registrarSeguridadCuenta } from "./lib/seguridadCuenta.mjs";
import {
  crearControl,
  registrarControl,
  PREFIJO_CONTROL,
} from "./lib/control.mjs";
import { leerClavePrivada } from "./lib/pase.mjs";
import { escribirAtomico } from "./lib/persistencia.mjs";

export { clavePublicaConfigurada, verificarPase } from "./lib/pase.mjs";
export {
  clavePublicaActualizaciones,
  firmarPaquete,
} from "./lib/actualizaciones.mjs";
export { codigoTotp } from "./lib/totp.mjs";
import { uriTotp } from "./lib/totp.mjs";

// A module may answer {control, detener, alEscuchar}: test actions added to `control`, its own clean-up, and what
// it does once the platform's address is known.
const MODULOS = [
  registrarCuentas,
  registrarSeguridadCuenta,
  registrarSinConexion,
  registrarJuegos,
  registrarActualizaciones,
  registrarHerramientas,
];

/**
 * Starts the platform. Options: puerto (0 = any free port), pruebas (the HTTP control routes),
 * clavePase (Ed25519 private key; the demo key by default), duracionTokenMs, duracionPaseMs, alCorreo,
 * juegoPrueba (a program of the test's own for the installable titles to run instead of the demo's game),
 * almacenBps (speed of the file storage in bytes per second; 0 = as fast as it goes), herramientaVideo
 * (the video tool's archive to serve; the platform is then also the media host), carpeta (where to keep the
 * state; none: in memory), antesDeRenombrar (a test's fault between a write of that folder and its rename).
 * Resolves with {direcciones, estado, control, enrutador, guardar(), detener()}.
 */
export async function iniciarPlataforma(opciones = {}) {
  const estado = crearEstado(opciones);
  const enrutador = crearEnrutador();
  const contexto = {
    clavePase: opciones.clavePase ?? leerClavePrivada(),
    juegoPrueba: opciones.juegoPrueba,
    almacenBps: opciones.almacenBps ?? 0,
    herramientaVideo: opciones.herramientaVideo,
  };
  const modulos = MODULOS.map(
    (registrar) => registrar(enrutador, estado, contexto) ?? {},
  );
  const comunidad = registrarComunidad(estado);
  const amigos = registrarAmigos(enrutador, estado, comunidad);
  const chat = registrarChat(enrutador, estado, comunidad, amigos.relaciones);
  const llamadas = registrarLlamadas(enrutador, estado, comunidad, amigos.relaciones, chat);
  const publicas = [
    registrarPerfiles,
    registrarForos,
    registrarNoticias,
    registrarJams,
    registrarNavidad,
    registrarMedios,
  ].map((registrar) =>
    registrar(enrutador, estado, comunidad, amigos.relaciones),
  );
  const control = Object.assign(
    crearControl(estado, comunidad),
    amigos.control,
    chat.control,
    llamadas.control,
    ...publicas.map((m) => m.control),
    ...modulos.map((m) => m.control ?? {}),
  );
  if (opciones.pruebas) registrarControl(enrutador, control);
  const direccion = { puerto: 0 };
  estado.persistencia.registrar("servidor", direccion);
  // What was kept replaces what the areas seeded.
  estado.persistencia.cargar();

  const servidor = createServer(
    manejadorHttp(enrutador, {
      // While "down", nothing answers except the test controls.
      alPedido(req) {
        if (!estado.caida || req.url.startsWith(PREFIJO_CONTROL)) return true;
        req.socket.destroy();
        return false;
      },
      alAtender(pedido) {
        if (pedido.ruta.startsWith(PREFIJO_CONTROL)) return;
        estado.registro.push({
          metodo: pedido.metodo,
          ruta: pedido.ruta,
          consulta: pedido.consulta.toString(),
          autorizacion: pedido.cabeceras.authorization ?? null,
          lanzador: pedido.cabeceras["x-velquora-launcher"] ?? null,
          cuerpo: pedido.cuerpo,
        });
      },
      // Whatever a request changed is on disk before its answer leaves.
      antesDeResponder: () => estado.persistencia.guardar(),
    }),
  );
  servidor.on("upgrade", (req, socket, cabeza) =>
    comunidad.alActualizar(req, socket, cabeza),
  );
  // Keep-alive sockets would outlive "going down" and hold the process open at the end.
  servidor.keepAliveTimeout = 1000;

  const escuchar = (puerto) =>
    new Promise((resolver, rechazar) => {
      servidor.once("error", rechazar);
      servidor.listen(puerto, "127.0.0.1", () => {
        servidor.off("error", rechazar);
        resolver();
      });
    });
  // Asked for any port, a platform kept on disk comes back where it was when that one is free, as a platform's
  // address does not move.
  const anterior = estado.persistencia.carpeta && !opciones.puerto ? direccion.puerto : 0;
  try {
    await escuchar(anterior || opciones.puerto || 0);
  } catch (e) {
    if (!anterior || e.code !== "EADDRINUSE") throw e;
    await escuchar(0);
  }
  const { port } = servidor.address();
  direccion.puerto = port;
  const base = `http://127.0.0.1:${port}`;
  for (const m of [...modulos, ...publicas]) m.alEscuchar?.(base);
  estado.persistencia.guardar();
  return {
    direcciones: {
      api: base,
      tiempoReal: `ws://127.0.0.1:${port}${RUTA_TIEMPO_REAL}`,
      ...(opciones.herramientaVideo ? { medios: base } : {}),
    },
    estado,
    control,
    enrutador,
    guardar: () => estado.persistencia.guardar(),
    detener() {
      comunidad.detener();
      llamadas.detener();
      for (const m of modulos) m.detener?.();
      servidor.closeAllConnections();
      return new Promise((resolver) => servidor.close(() => resolver()));
    },
  };
}

// The demo's state, beside the launcher's own data: $XDG_DATA_HOME/velquora-demo.
function carpetaPredeterminada() {
  const datos = process.env.XDG_DATA_HOME || join(homedir(), ".local", "share");
  return join(datos, "velquora-demo");
}

function leerArgumentos(argv) {
  // The demo's storage is slowed down so that a download can be watched, paused and resumed.
  const opciones = {
    puerto: 0,
    pruebas: false,
    demo: true,
    salirConEntrada: false,
    almacenBps: 8 * 1024 * 1024,
    carpeta: carpetaPredeterminada(),
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--puerto") opciones.puerto = Number(argv[++i]);
    else if (a === "--pruebas") opciones.pruebas = true;
    else if (a === "--sin-demo") opciones.demo = false;
    else if (a === "--salir-con-entrada") opciones.salirConEntrada = true;
    else if (a === "--duracion-token-ms")
      opciones.duracionTokenMs = Number(argv[++i]);
    else if (a === "--almacen-bps") opciones.almacenBps = Number(argv[++i]);
    else if (a === "--herramienta-video") opciones.herramientaVideo = argv[++i];
    else if (a === "--carpeta") opciones.carpeta = argv[++i];
    else if (a === "--en-memoria") opciones.carpeta = undefined;
    else if (a === "--en-marcha") opciones.consultarEnMarcha = true;
    else throw new Error(`argumento desconocido: ${a}`);
  }
  if (
    !Number.isInteger(opciones.puerto) ||
    opciones.puerto < 0 ||
    opciones.puerto > 65535
  ) {
    throw new Error("--puerto necesita un número de 0 a 65535");
  }
  return opciones;
}

export const CUENTAS_DEMO = {
  demo: "demo@velquora.test",
  segunda: "demo2@velquora.test",
  dosPasos: "demo2fa@velquora.test",
};
export const ARCHIVO_CLAVE_DEMO = "clave-demo.txt";

/**
 * The demo accounts, made at the platform's first start: `demo`, `demo2` (a friend of it, for a second
 * launcher beside the first) and `demo2fa` (with two-step verification), all with one password, new at the
 * first start unless VELQUORA_DEMO_CLAVE sets it. A platform kept on disk keeps the password in
 * `clave-demo.txt` (0600) so every start prints it again: the user needs it again to sign in on a second
 * launcher or after signing out, and it guards nothing but this local demo. Answers the lines to print.
 */
export function sembrarDemo(plataforma) {
  const { control, estado } = plataforma;
  const carpeta = estado.persistencia.carpeta;
  const archivoClave = carpeta && join(carpeta, ARCHIVO_CLAVE_DEMO);
  let clave;
  if (estado.usuarioPorEmail(CUENTAS_DEMO.demo)) {
    clave = archivoClave ? leerClave(archivoClave) : null;
  } else {
    clave = process.env.VELQUORA_DEMO_CLAVE || `demo-${randomBytes(6).toString("base64url")}`;
    if (archivoClave) escribirAtomico(archivoClave, `${clave}\n`);
    for (const [username, email] of [
      ["demo", CUENTAS_DEMO.demo],
      ["demo2", CUENTAS_DEMO.segunda],
    ]) {
      control.crearUsuario({ username, email, password: clave });
    }
    control.crearUsuario({ username: "demo2fa", email: CUENTAS_DEMO.dosPasos, password: clave, dosPasos: true });
    control.hacerAmigos(CUENTAS_DEMO.demo, CUENTAS_DEMO.segunda);
    control.hacerAmigos(CUENTAS_DEMO.demo, CUENTAS_DEMO.dosPasos);
    plataforma.guardar();
  }
  const conDosPasos = estado.usuarioPorEmail(CUENTAS_DEMO.dosPasos);
  const mostrada = clave ?? `(la de la primera vez; ${archivoClave} no se pudo leer)`;
  return [
    carpeta
      ? `Plataforma de demostración de Velquora Games (local, guardada en ${carpeta}).`
      : "Plataforma de demostración de Velquora Games (local, en memoria).",
    `  Cuenta:               ${CUENTAS_DEMO.demo}  /  ${mostrada}`,
    `  Su amiga:             ${CUENTAS_DEMO.segunda}  /  ${mostrada}   (bash scripts/run.sh --segundo)`,
    `  Con dos pasos:        ${CUENTAS_DEMO.dosPasos}  /  ${mostrada}`,
    `    app autenticadora:  ${uriTotp(conDosPasos.secretoTotp, CUENTAS_DEMO.dosPasos)}`,
    `    recuperación:       ${[...conDosPasos.recuperacion].slice(0, 3).join("  ")}`,
    "  Los correos (códigos por email, links) se muestran acá.",
    "  Se instalan en Linux: Sendero Helado, Forja de Brasas y Paleta Libre (agregalos desde la Tienda).",
    control.juegoDemo()
      ? `  Cada uno abre su ventana (${control.juegoDemo()}) hasta que la cerrás.`
      : "  Sin el juego de la demostración compilado (build/juego_cuadros) sus juegos solo esperan unos segundos.",
  ];
}

function leerClave(archivo) {
  try {
    return readFileSync(archivo, "utf8").trim();
  } catch {
    return null;
  }
}

export const ARCHIVO_EN_MARCHA = "en-marcha.json";

// The demo running on `carpeta`, as {pid, servicios, herramientaVideo?}, or null: one platform at a time keeps
// a folder, and a second launcher joins the one running.
export function enMarcha(carpeta) {
  let datos;
  try {
    datos = JSON.parse(readFileSync(join(carpeta, ARCHIVO_EN_MARCHA), "utf8"));
  } catch {
    return null;
  }
  // A demo killed outright leaves the file behind; its number may since be another program's.
  try {
    return readFileSync(`/proc/${Number(datos.pid)}/cmdline`, "utf8").includes("servidor.mjs") ? datos : null;
  } catch {
    return null;
  }
}

async function principal() {
  const opciones = leerArgumentos(process.argv.slice(2));
  if (opciones.consultarEnMarcha) {
    const datos = opciones.carpeta && enMarcha(opciones.carpeta);
    if (!datos) process.exit(1);
    process.stdout.write(`${JSON.stringify(datos)}\n`);
    return;
  }
  if (opciones.carpeta && enMarcha(opciones.carpeta)) {
    throw new Error(`otra plataforma de demostración ya usa ${opciones.carpeta} (pid ${enMarcha(opciones.carpeta).pid})`);
  }
  const plataforma = await iniciarPlataforma({
    ...opciones,
    alCorreo: (c) =>
      process.stderr.write(`[correo para ${c.para}] ${c.asunto}: ${c.texto}\n`),
  });
  const archivoEnMarcha = opciones.carpeta && join(opciones.carpeta, ARCHIVO_EN_MARCHA);
  if (archivoEnMarcha) {
    // What a second launcher needs to join: the addresses, and the video tool the run command described.
    const herramienta = process.env.VELQUORA_HERRAMIENTA_VIDEO;
    const datos = { pid: process.pid, servicios: plataforma.direcciones, ...(herramienta ? { herramientaVideo: JSON.parse(herramienta) } : {}) };
    escribirAtomico(archivoEnMarcha, JSON.stringify(datos));
  }
  process.stdout.write(`${JSON.stringify(plataforma.direcciones)}\n`);
  if (opciones.demo) process.stderr.write(`${sembrarDemo(plataforma).join("\n")}\n`);
  const salir = () =>
    plataforma.detener().then(() => {
      if (archivoEnMarcha) rmSync(archivoEnMarcha, { force: true });
      process.exit(0);
    });
  process.on("SIGINT", salir);
  process.on("SIGTERM", salir);
  if (opciones.salirConEntrada)
    createInterface({ input: process.stdin }).on("close", salir);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  principal().catch((e) => {
    process.stderr.write(`plataforma: ${e.message}\n`);
    process.exit(1);
  });
}
