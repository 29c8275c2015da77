// The community's conversations: direct chat with paged history, read marks and typing, group chats with
// roles and system lines, and attachments uploaded to signed storage addresses and read back from them.
import { createHmac, randomUUID } from "node:crypto";
import { ErrorHttp } from "./http.mjs";

const PAGINA = 30;
const MAXIMO_TEXTO = 1000;
const MAXIMO_GRUPO = 20;
const MAXIMO_MB = 25;
const CLAVE_FIRMA = randomUUID();
const TIPOS_ADJUNTO = ["imagen", "video", "archivo"];

const ordenTiempo = (a, b) => (a.enviado < b.enviado ? -1 : a.enviado > b.enviado ? 1 : 0);

/** The page before `antes` (newest first) and whether older ones remain. */
function pagina(lista, antes) {
  const previos = antes ? lista.filter((m) => m.enviado < antes) : lista;
  const ordenados = [...previos].sort(ordenTiempo).reverse();
  return {
    mensajes: ordenados.slice(0, PAGINA),
    hayMas: ordenados.length > PAGINA,
  };
}

export function registrarChat(enrutador, estado, comunidad, relaciones) {
  const directos = []; // {id, de, para, texto, enviado, leido, adjunto}
  const grupos = new Map(); // id -> {id, nombre, miembros: [{id, rol, desde, leidoHasta}], mensajes, actividad}
  const adjuntos = new Map(); // id -> {id, dueno, destino, tipo, nombre, mime, bytes, ancho, alto, miniaturaBytes, datos, miniatura: whether
  // each file is stored}
  const reportes = [];
  estado.persistencia.registrar("chat", { directos, grupos, adjuntos, reportes });
  const ahoraIso = () => new Date(estado.ahora()).toISOString();
  const { sonAmigos, bloqueado, puedeChatear, usuarioPorId, comunidadEncendida } = relaciones;

  // A direct message reaches both sides' conversations, and the receiver's bell: one entry per sender
  // while unread, counting the messages it gathers.
  function entregarDirecto(m) {
    for (const id of [m.para, m.de]) comunidad.mandar(id, { tipo: "mensaje", mensaje: m });
    const de = usuarioPorId(m.de);
    const extracto = m.texto || (m.adjunto ? m.adjunto.nombre : "");
    relaciones.notificar(
      m.para,
      { tipo: "mensaje", datos: { de: de.username, deId: de.id, extracto: extracto.slice(0, 140) } },
      (e) => e.tipo === "mensaje" && e.datos.deId === de.id,
    );
  }

  relaciones.noLeidos = (usuarioId, deId) =>
    directos.filter((m) => m.de === deId && m.para === usuarioId && m.leido === null).length;

  const usuarioDe = (id) => {
    const u = usuarioPorId(id);
    if (!u) throw new ErrorHttp(404, "sin_usuario", "Ese usuario no existe.");
    return u;
  };
  const texto = (cuerpo) => (typeof cuerpo.texto === "string" ? cuerpo.texto.trim() : "");

  function adjuntoParaMensaje(u, id, destino) {
    if (id === undefined || id === null) return null;
    const a = adjuntos.get(String(id));
    if (!a || a.dueno !== u.id || JSON.stringify(a.destino) !== JSON.stringify(destino) || !a.datos) {
      throw new ErrorHttp(400, "adjunto_invalido", "El adjunto no se subió.");
    }
    return {
      id: a.id,
      tipo: a.tipo,
      nombre: a.nombre,
      mime: a.mime,
      bytes: a.bytes,
      ancho: a.ancho ?? null,
      alto: a.alto ?? null,
      miniatura: !!a.miniatura,
    };
  }

  function textoValido(t, adjunto) {
    if (!t && !adjunto) throw new ErrorHttp(400, "vacio", "El mensaje está vacío.");
    if (t.length > MAXIMO_TEXTO) throw new ErrorHttp(400, "largo", "El mensaje es demasiado largo.");
  }

  // ---- direct chat ------------------------------------------------------------------------------------

  function conversable(u, otroId) {
    const otro = usuarioDe(otroId);
    if (!sonAmigos(u.id, otro.id) || bloqueado(u.id, otro.id)) {
      throw new ErrorHttp(403, "no_amigos", "Solo podés chatear con tus amigos.");
    }
    return otro;
  }

  const entre = (a, b) => directos.filter((m) => (m.de === a && m.para === b) || (m.de === b && m.para === a));

  enrutador.ruta("GET", "/comunidad/chat/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    const otro = conversable(u, pedido.params.id);
    return pagina(entre(u.id, otro.id), pedido.consulta.get("antes"));
  });

  enrutador.ruta("POST", "/comunidad/chat/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    if (!puedeChatear(u)) throw new ErrorHttp(403, "sin_permiso", "Confirmá tu email para chatear.");
    const otro = conversable(u, pedido.params.id);
    const t = texto(pedido.cuerpo);
    const adjunto = adjuntoParaMensaje(u, pedido.cuerpo.adjunto, {
      para: otro.id,
    });
    textoValido(t, adjunto);
    const m = {
      id: randomUUID(),
      de: u.id,
      para: otro.id,
      texto: t,
      enviado: ahoraIso(),
      leido: null,
      adjunto,
    };
    directos.push(m);
    entregarDirecto(m);
    return m;
  });

  enrutador.ruta("POST", "/comunidad/chat/:id/leido", (pedido) => {
    const u = comunidadEncendida(pedido);
    const otro = conversable(u, pedido.params.id);
    const hasta = ahoraIso();
    for (const m of directos) if (m.de === otro.id && m.para === u.id && m.leido === null) m.leido = hasta;
    relaciones.marcarNotificaciones(u.id, (e) => e.tipo === "mensaje" && e.datos.deId === otro.id);
    comunidad.mandar(otro.id, { tipo: "visto", de: u.id, hasta });
  });

  // ---- groups -----------------------------------------------------------------------------------------

  function grupoDe(u, id) {
    const g = grupos.get(id);
    if (!g || !g.miembros.some((m) => m.id === u.id)) throw new ErrorHttp(404, "sin_grupo", "No estás en ese grupo.");
    return g;
  }
  const rolDe = (g, id) => g.miembros.find((m) => m.id === id)?.rol;

  function mandarAGrupo(g, marco, tambien = []) {
    for (const id of new Set([...g.miembros.map((m) => m.id), ...tambien])) comunidad.mandar(id, marco);
  }

  function mensajeGrupo(g, de, t, tipo = "texto", adjunto = null, datos = null) {
    const autor = de ? usuarioPorId(de) : null;
    const m = {
      id: randomUUID(),
      grupo: g.id,
      de,
      deUsuario: autor?.username ?? null,
      tipo,
      texto: t,
      datos,
      enviado: ahoraIso(),
      adjunto,
    };
    g.mensajes.push(m);
    g.actividad = m.enviado;
    mandarAGrupo(g, { tipo: "grupo_mensaje", mensaje: m });
    return m;
  }

  const sistema = (g, t, datos = null) => mensajeGrupo(g, null, t, "sistema", null, datos);
  const avisarCambio = (g, tambien = []) => mandarAGrupo(g, { tipo: "grupos", grupo: g.id }, tambien);
  const nombreDe = (id) => usuarioPorId(id)?.username ?? "—";

  function resumen(g, u) {
    const yo = g.miembros.find((m) => m.id === u.id);
    const noLeidos = g.mensajes.filter(
      (m) => m.tipo === "texto" && m.de !== u.id && (!yo.leidoHasta || m.enviado > yo.leidoHasta),
    ).length;
    const ultimo = g.mensajes[g.mensajes.length - 1];
    return {
      id: g.id,
      nombre: g.nombre,
      miembros: g.miembros.length,
      ...(ultimo ? { ultimoMensaje: ultimo } : {}),
      actividad: g.actividad,
      noLeidos,
    };
  }

  enrutador.ruta("GET", "/comunidad/grupos", (pedido) => {
    const u = comunidadEncendida(pedido);
    const mios = [...grupos.values()].filter((g) => g.miembros.some((m) => m.id === u.id));
    return {
      grupos: mios.map((g) => resumen(g, u)).sort((a, b) => (a.actividad < b.actividad ? 1 : -1)),
    };
  });

  enrutador.ruta("POST", "/comunidad/grupos", (pedido) => {
    const u = comunidadEncendida(pedido);
    const nombre = typeof pedido.cuerpo.nombre === "string" ? pedido.cuerpo.nombre.trim() : "";
    const elegidos = Array.isArray(pedido.cuerpo.miembros) ? [...new Set(pedido.cuerpo.miembros.map(String))] : [];
    if (!nombre || nombre.length > 60) throw new ErrorHttp(400, "nombre", "El nombre no es válido.");
    if (elegidos.length === 0 || elegidos.length > MAXIMO_GRUPO - 1)
      throw new ErrorHttp(400, "miembros", "Elegí de 1 a 19 amigos.");
    for (const id of elegidos) conversable(u, id);
    const desde = ahoraIso();
    const g = {
      id: randomUUID(),
      nombre,
      miembros: [{ id: u.id, rol: "dueno", desde }, ...elegidos.map((id) => ({ id, rol: "miembro", desde }))],
      mensajes: [],
      actividad: desde,
    };
    grupos.set(g.id, g);
    sistema(g, `${u.username} creó el grupo «${nombre}»`);
    avisarCambio(g);
    return { id: g.id };
  });

  enrutador.ruta("GET", "/comunidad/grupos/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    const g = grupoDe(u, pedido.params.id);
    return {
      id: g.id,
      nombre: g.nombre,
      maximo: MAXIMO_GRUPO,
      miRol: rolDe(g, u.id),
      miembros: g.miembros.map((m) => ({
        id: m.id,
        usuario: nombreDe(m.id),
        avatar: null,
        rol: m.rol,
        ...(m.leidoHasta ? { leidoHasta: m.leidoHasta } : {}),
      })),
    };
  });

  enrutador.ruta("GET", "/comunidad/grupos/:id/mensajes", (pedido) => {
    const u = comunidadEncendida(pedido);
    return pagina(grupoDe(u, pedido.params.id).mensajes, pedido.consulta.get("antes"));
  });

  enrutador.ruta("POST", "/comunidad/grupos/:id/mensajes", (pedido) => {
    const u = comunidadEncendida(pedido);
    const g = grupoDe(u, pedido.params.id);
    const t = texto(pedido.cuerpo);
    const adjunto = adjuntoParaMensaje(u, pedido.cuerpo.adjunto, {
      grupo: g.id,
    });
    textoValido(t, adjunto);
    return mensajeGrupo(g, u.id, t, "texto", adjunto);
  });

  enrutador.ruta("POST", "/comunidad/grupos/:id/leido", (pedido) => {
    const u = comunidadEncendida(pedido);
    const g = grupoDe(u, pedido.params.id);
    const hasta = ahoraIso();
    g.miembros.find((m) => m.id === u.id).leidoHasta = hasta;
    for (const m of g.miembros) {
      if (m.id !== u.id)
        comunidad.mandar(m.id, {
          tipo: "grupo_visto",
          grupo: g.id,
          usuarioId: u.id,
          hasta,
        });
    }
  });

  function gestiona(g, u) {
    const rol = rolDe(g, u.id);
    if (rol !== "dueno" && rol !== "admin") throw new ErrorHttp(403, "sin_rol", "Solo el dueño o un administrador.");
    return rol;
  }

  enrutador.ruta("PATCH", "/comunidad/grupos/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    const g = grupoDe(u, pedido.params.id);
    gestiona(g, u);
    const nombre = typeof pedido.cuerpo.nombre === "string" ? pedido.cuerpo.nombre.trim() : "";
    if (!nombre || nombre.length > 60) throw new ErrorHttp(400, "nombre", "El nombre no es válido.");
    g.nombre = nombre;
    sistema(g, `${u.username} cambió el nombre a «${nombre}»`);
    avisarCambio(g);
  });

  enrutador.ruta("POST", "/comunidad/grupos/:id/miembros", (pedido) => {
    const u = comunidadEncendida(pedido);
    const g = grupoDe(u, pedido.params.id);
    gestiona(g, u);
    const nuevos = (Array.isArray(pedido.cuerpo.usuarios) ? pedido.cuerpo.usuarios.map(String) : []).filter(
      (id) => !g.miembros.some((m) => m.id === id),
    );
    if (nuevos.length === 0) throw new ErrorHttp(400, "miembros", "Elegí a quién agregar.");
    if (g.miembros.length + nuevos.length > MAXIMO_GRUPO) throw new ErrorHttp(400, "lleno", "El grupo está lleno.");
    for (const id of nuevos) conversable(u, id);
    for (const id of nuevos) g.miembros.push({ id, rol: "miembro", desde: ahoraIso() });
    sistema(g, `${u.username} agregó a ${nuevos.map(nombreDe).join(", ")}`);
    avisarCambio(g);
  });

  enrutador.ruta("DELETE", "/comunidad/grupos/:id/miembros/:usuario", (pedido) => {
    const u = comunidadEncendida(pedido);
    const g = grupoDe(u, pedido.params.id);
    const rol = gestiona(g, u);
    const objetivo = g.miembros.find((m) => m.id === pedido.params.usuario);
    if (!objetivo || objetivo.id === u.id) throw new ErrorHttp(404, "sin_miembro", "No es miembro.");
    if (rol === "admin" && objetivo.rol !== "miembro")
      throw new ErrorHttp(403, "sin_rol", "Un administrador solo saca miembros.");
    g.miembros = g.miembros.filter((m) => m !== objetivo);
    sistema(g, `${u.username} sacó a ${nombreDe(objetivo.id)}`);
    avisarCambio(g, [objetivo.id]);
  });

  enrutador.ruta("PUT", "/comunidad/grupos/:id/admins/:usuario", (pedido) => {
    const u = comunidadEncendida(pedido);
    const g = grupoDe(u, pedido.params.id);
    if (rolDe(g, u.id) !== "dueno") throw new ErrorHttp(403, "sin_rol", "Solo el dueño.");
    const objetivo = g.miembros.find((m) => m.id === pedido.params.usuario);
    if (!objetivo || objetivo.id === u.id) throw new ErrorHttp(404, "sin_miembro", "No es miembro.");
    objetivo.rol = pedido.cuerpo.admin === true ? "admin" : "miembro";
    avisarCambio(g);
  });

  enrutador.ruta("POST", "/comunidad/grupos/:id/salir", (pedido) => {
    const u = comunidadEncendida(pedido);
    const g = grupoDe(u, pedido.params.id);
    const eraDueno = rolDe(g, u.id) === "dueno";
    g.miembros = g.miembros.filter((m) => m.id !== u.id);
    if (g.miembros.length === 0) {
      grupos.delete(g.id);
    } else {
      if (eraDueno) {
        const heredero = g.miembros.find((m) => m.rol === "admin") ?? g.miembros[0];
        heredero.rol = "dueno";
      }
      sistema(g, `${u.username} salió del grupo`);
    }
    avisarCambio(g, [u.id]);
  });

  enrutador.ruta("POST", "/comunidad/grupos/:id/reportes", (pedido) => {
    const u = comunidadEncendida(pedido);
    const g = grupoDe(u, pedido.params.id);
    const motivo = typeof pedido.cuerpo.motivo === "string" ? pedido.cuerpo.motivo.trim() : "";
    if (motivo.length < 3 || motivo.length > 500) throw new ErrorHttp(400, "motivo", "Contanos qué pasó.");
    reportes.push({
      de: u.id,
      grupo: g.id,
      motivo,
      mensajeId: pedido.cuerpo.mensajeId ?? null,
    });
    return {
      message: "Gracias: el equipo de Velquora va a revisar la denuncia.",
    };
  });

  // ---- attachments ------------------------------------------------------------------------------------

  const firmar = (clave) => createHmac("sha256", CLAVE_FIRMA).update(clave).digest("hex");
  const direccion = (host, clave) => `http://${host}/almacen-adjuntos/${clave}?firma=${firmar(clave)}`;

  enrutador.ruta("POST", "/comunidad/adjuntos", (pedido) => {
    const u = comunidadEncendida(pedido);
    const c = pedido.cuerpo;
    const destino = c.destino && typeof c.destino === "object" ? c.destino : null;
    if (destino?.para !== undefined) conversable(u, String(destino.para));
    else if (destino?.grupo !== undefined) grupoDe(u, String(destino.grupo));
    else throw new ErrorHttp(400, "destino", "Falta el destino.");
    if (!TIPOS_ADJUNTO.includes(c.tipo)) throw new ErrorHttp(400, "tipo", "Tipo de adjunto desconocido.");
    const bytes = Number(c.bytes);
    if (!Number.isInteger(bytes) || bytes <= 0 || bytes > MAXIMO_MB * 1024 * 1024) {
      throw new ErrorHttp(400, "tamano", `Un archivo puede pesar hasta ${MAXIMO_MB} MB.`);
    }
    const a = {
      id: randomUUID(),
      dueno: u.id,
      destino: destino.para !== undefined ? { para: String(destino.para) } : { grupo: String(destino.grupo) },
      tipo: c.tipo,
      nombre: String(c.nombre ?? "archivo"),
      mime: String(c.mime ?? "application/octet-stream"),
      bytes,
      ancho: Number.isFinite(c.ancho) ? c.ancho : null,
      alto: Number.isFinite(c.alto) ? c.alto : null,
      miniaturaBytes: Number.isInteger(c.miniaturaBytes) ? c.miniaturaBytes : null,
      datos: null,
      miniatura: null,
    };
    adjuntos.set(a.id, a);
    const host = pedido.cabeceras.host;
    return {
      id: a.id,
      subida: { url: direccion(host, a.id), contentType: a.mime },
      miniatura: a.miniaturaBytes ? { url: direccion(host, `${a.id}.mini`), contentType: "image/webp" } : null,
    };
  });

  function porClave(clave, firma) {
    if (firmar(clave) !== String(firma ?? "")) throw new ErrorHttp(403, "firma", "Firma inválida.");
    const a = adjuntos.get(clave.replace(/\.mini$/, ""));
    if (!a) throw new ErrorHttp(404, "sin_adjunto", "No existe.");
    return { a, mini: clave.endsWith(".mini") };
  }

  enrutador.ruta(
    "PUT",
    "/almacen-adjuntos/:clave",
    (pedido) => {
      const { a, mini } = porClave(pedido.params.clave, pedido.consulta.get("firma"));
      estado.archivos.poner(`adjuntos/${pedido.params.clave}`, pedido.bruto);
      if (mini) a.miniatura = true;
      else a.datos = true;
    },
    { limiteCuerpo: MAXIMO_MB * 1024 * 1024 },
  );

  enrutador.ruta("GET", "/almacen-adjuntos/:clave", (pedido) => {
    const { a, mini } = porClave(pedido.params.clave, pedido.consulta.get("firma"));
    const datos = (mini ? a.miniatura : a.datos) && estado.archivos.leer(`adjuntos/${pedido.params.clave}`);
    if (!datos) throw new ErrorHttp(404, "sin_datos", "Todavía no se subió.");
    return {
      status: 200,
      cuerpo: datos,
      cabeceras: { "Content-Type": mini ? "image/webp" : a.mime },
    };
  });

  enrutador.ruta("GET", "/comunidad/adjuntos/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    const a = adjuntos.get(pedido.params.id);
    const ve =
      a &&
      (a.dueno === u.id ||
        a.destino.para === u.id ||
        (a.destino.grupo !== undefined && grupos.get(a.destino.grupo)?.miembros.some((m) => m.id === u.id)));
    if (!ve) throw new ErrorHttp(404, "sin_adjunto", "Ya no está disponible.");
    const mini = pedido.consulta.get("miniatura") === "1";
    if (mini && !a.miniatura) throw new ErrorHttp(404, "sin_miniatura", "No tiene miniatura.");
    return {
      url: direccion(pedido.cabeceras.host, mini ? `${a.id}.mini` : a.id),
    };
  });

  // ---- typing -----------------------------------------------------------------------------------------

  comunidad.ganchos.alMarco.add((usuarioId, marco) => {
    if (marco.tipo !== "escribiendo") return;
    const u = usuarioPorId(usuarioId);
    if (!u) return;
    if (typeof marco.para === "string") {
      if (sonAmigos(u.id, marco.para) && !bloqueado(u.id, marco.para)) {
        comunidad.mandar(marco.para, { tipo: "escribiendo", de: u.id });
      }
    } else if (typeof marco.grupo === "string") {
      const g = grupos.get(marco.grupo);
      if (!g || !g.miembros.some((m) => m.id === u.id)) return;
      for (const m of g.miembros) {
        if (m.id !== u.id)
          comunidad.mandar(m.id, {
            tipo: "grupo_escribiendo",
            grupo: g.id,
            usuario: u.username,
          });
      }
    }
  });

  const porEmail = (email) => {
    const u = estado.usuarioPorEmail(email);
    if (!u) throw new ErrorHttp(404, "sin_usuario", `No hay cuenta ${email}.`);
    return u;
  };

  return {
    grupoPorId: (id) => grupos.get(id) ?? null,
    control: {
      /** A message from one user to another, as if sent from another device; older ones for paging. */
      mandarDirecto(emailDe, emailPara, t, enviado) {
        const de = porEmail(emailDe);
        const para = porEmail(emailPara);
        const m = {
          id: randomUUID(),
          de: de.id,
          para: para.id,
          texto: t,
          enviado: enviado ?? ahoraIso(),
          leido: null,
          adjunto: null,
        };
        directos.push(m);
        if (!enviado) entregarDirecto(m);
        return m;
      },
      mensajesDirectos(emailA, emailB) {
        return entre(porEmail(emailA).id, porEmail(emailB).id).sort(ordenTiempo);
      },
      gruposDe(email) {
        const id = porEmail(email).id;
        return [...grupos.values()].filter((g) => g.miembros.some((m) => m.id === id));
      },
      // The bytes live in the demo's files; a test reads them as they were uploaded.
      adjuntos: () =>
        [...adjuntos.values()].map((a) => ({
          ...a,
          datos: a.datos ? estado.archivos.leer(`adjuntos/${a.id}`) : null,
          miniatura: a.miniatura ? estado.archivos.leer(`adjuntos/${a.id}.mini`) : null,
        })),
      reportesGrupos: () => reportes,
    },
  };
}
