// What tests may do to the platform: seed accounts, read the mails and codes it sent, expire tokens,
// go down and up, drop real-time connections, and look at what it received. Reachable in-process and,
// when the platform runs for tests, over HTTP as POST /__prueba/<accion> {args: [...]}.
import { ErrorHttp } from "./http.mjs";
import { codigoTotp } from "./totp.mjs";

export const PREFIJO_CONTROL = "/__prueba/";

export function crearControl(estado, comunidad) {
  const usuario = (email) => {
    const u = estado.usuarioPorEmail(email);
    if (!u) throw new ErrorHttp(404, "sin_usuario", `No hay cuenta ${email}.`);
    return u;
  };
  const idDe = (email) => (email ? usuario(email).id : undefined);

  const control = {
    crearUsuario(datos) {
      const u = estado.crearUsuario(datos);
      return { usuario: estado.publico(u), secretoTotp: u.secretoTotp, recuperacion: [...u.recuperacion] };
    },
    codigoTotp(email) {
      return codigoTotp(usuario(email).secretoTotp, estado.ahora());
    },
    correos(para) {
      return estado.correos.filter((c) => !para || c.para === para.toLowerCase());
    },
    duracionToken(ms) {
      estado.duracionTokenMs = ms;
    },
    vencerTokens(email) {
      estado.vencerTokens(idDe(email));
    },
    desfaseReloj(ms) {
      estado.desfaseMs = ms;
    },
    // Down: every request and connection is cut without an answer, as when the network is gone.
    caer() {
      estado.caida = true;
      comunidad.soltar();
    },
    levantar() {
      estado.caida = false;
    },
    saludMala(mala) {
      estado.saludMala = !!mala;
    },
    comunidadApagada(apagada) {
      estado.comunidadApagada = !!apagada;
    },
    soltarTiempoReal(email) {
      comunidad.soltar(idDe(email));
    },
    cerrarTiempoReal(codigo, email) {
      comunidad.cerrar(codigo, idDe(email));
    },
    mandarTiempoReal(email, marco) {
      return comunidad.mandar(usuario(email).id, marco);
    },
    // The phone app: a request to the user's computers, one settled elsewhere, and what the computers said.
    pedirDesdeCelular(email, pedido) {
      return comunidad.mandar(usuario(email).id, { tipo: "remoto_pedido", pedido });
    },
    resolverPedidoCelular(email, id) {
      return comunidad.mandar(usuario(email).id, { tipo: "remoto_resuelto", pedido: id });
    },
    mensajesCelular(email) {
      const id = usuario(email).id;
      return comunidad.conexiones
        .filter((c) => c.usuarioId === id)
        .flatMap((c) => c.recibidos.filter((m) => m.tipo.startsWith("remoto_")));
    },
    conexiones(email) {
      const id = idDe(email);
      return comunidad.conexiones
        .filter((c) => !id || c.usuarioId === id)
        .map((c) => ({ abierta: c.abierta, autenticada: c.usuarioId !== null, estado: c.estado, juego: c.juego, recibidos: c.recibidos }));
    },
    sincronizacion(opciones) {
      Object.assign(estado.sincronizacion, opciones);
    },
    eventosSinConexion(email) {
      const u = usuario(email);
      return { recibidos: u.eventosSinConexion, logros: [...u.logros], segundos: u.segundosJugados };
    },
    registro(ruta) {
      return estado.registro.filter((r) => !ruta || r.ruta === ruta);
    },
    limpiarRegistro() {
      estado.registro.length = 0;
    },
  };
  return control;
}

export function registrarControl(enrutador, control) {
  enrutador.ruta("POST", `${PREFIJO_CONTROL}:accion`, ({ params, cuerpo }) => {
    const accion = Object.hasOwn(control, params.accion) ? control[params.accion] : undefined;
    if (typeof accion !== "function") throw new ErrorHttp(404, "sin_accion", `No existe ${params.accion}.`);
    const resultado = accion(...(Array.isArray(cuerpo.args) ? cuerpo.args : []));
    return { resultado: resultado ?? null };
  });
}
