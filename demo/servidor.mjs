#!/usr/bin/env node
// A local stand-in for the Velquora Games platform: its HTTP API and its real-time WebSocket on
// 127.0.0.1, for tests and for the local demo.
//
//   node demo/servidor.mjs --puerto 0 [--pruebas] [--sin-demo] [--salir-con-entrada]
//
// prints one JSON line with its addresses (usable as VELQUORA_SERVICIOS), then the demo accounts on
// stderr. Each area of the platform is a module that adds its routes; new areas (catalogue, download
// plans, signed storage URLs, ...) are added to MODULOS.
import { createServer } from "node:http";
import { createInterface } from "node:readline";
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

export { clavePublicaConfigurada, verificarPase } from "./lib/pase.mjs";
export {
  clavePublicaActualizaciones,
  firmarPaquete,
} from "./lib/actualizaciones.mjs";
export { codigoTotp } from "./lib/totp.mjs";
import { uriTotp } from "./lib/totp.mjs";

// A module may answer {control, detener}: test actions added to `control`, and its own clean-up.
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
 * (the video tool's archive to serve; the platform is then also the media host).
 * Resolves with {direcciones, estado, control, enrutador, detener()}.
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
    }),
  );
  servidor.on("upgrade", (req, socket, cabeza) =>
    comunidad.alActualizar(req, socket, cabeza),
  );
  // Keep-alive sockets would outlive "going down" and hold the process open at the end.
  servidor.keepAliveTimeout = 1000;

  await new Promise((resolver, rechazar) => {
    servidor.once("error", rechazar);
    servidor.listen(opciones.puerto ?? 0, "127.0.0.1", resolver);
  });
  const { port } = servidor.address();
  const base = `http://127.0.0.1:${port}`;
  return {
    direcciones: {
      api: base,
      tiempoReal: `ws://127.0.0.1:${port}${RUTA_TIEMPO_REAL}`,
      ...(opciones.herramientaVideo ? { medios: base } : {}),
    },
    estado,
    control,
    enrutador,
    detener() {
      comunidad.detener();
      llamadas.detener();
      for (const m of modulos) m.detener?.();
      servidor.closeAllConnections();
      return new Promise((resolver) => servidor.close(() => resolver()));
    },
  };
}

function leerArgumentos(argv) {
  // The demo's storage is slowed down so that a download can be watched, paused and resumed.
  const opciones = {
    puerto: 0,
    pruebas: false,
    demo: true,
    salirConEntrada: false,
    almacenBps: 8 * 1024 * 1024,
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

// The demo accounts get a fresh password at every start unless VELQUORA_DEMO_CLAVE sets one.
function sembrarDemo(control) {
  const clave =
    process.env.VELQUORA_DEMO_CLAVE ||
    `demo-${Math.random().toString(36).slice(2, 10)}`;
  control.crearUsuario({
    username: "demo",
    email: "demo@velquora.test",
    password: clave,
  });
  const conDosPasos = control.crearUsuario({
    username: "demo2fa",
    email: "demo2fa@velquora.test",
    password: clave,
    dosPasos: true,
  });
  const lineas = [
    "Plataforma de demostración de Velquora Games (local, en memoria).",
    `  Cuenta:               demo@velquora.test  /  ${clave}`,
    `  Con dos pasos:        demo2fa@velquora.test  /  ${clave}`,
    `    app autenticadora:  ${uriTotp(conDosPasos.secretoTotp, "demo2fa@velquora.test")}`,
    `    recuperación:       ${conDosPasos.recuperacion.slice(0, 3).join("  ")}`,
    "  Los correos (códigos por email, links) se muestran acá.",
    "  Se instalan en Linux: Sendero Helado, Forja de Brasas y Paleta Libre (agregalos desde la Tienda).",
    control.juegoDemo()
      ? `  Cada uno abre su ventana (${control.juegoDemo()}) hasta que la cerrás.`
      : "  Sin el juego de la demostración compilado (build/juego_cuadros) sus juegos solo esperan unos segundos.",
  ];
  process.stderr.write(`${lineas.join("\n")}\n`);
}

async function principal() {
  const opciones = leerArgumentos(process.argv.slice(2));
  const plataforma = await iniciarPlataforma({
    ...opciones,
    alCorreo: (c) =>
      process.stderr.write(`[correo para ${c.para}] ${c.asunto}: ${c.texto}\n`),
  });
  process.stdout.write(`${JSON.stringify(plataforma.direcciones)}\n`);
  if (opciones.demo) sembrarDemo(plataforma.control);
  const salir = () => plataforma.detener().then(() => process.exit(0));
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
