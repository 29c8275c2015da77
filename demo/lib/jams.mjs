// Community game jams: list, detail by phase, entries and votes.
import { ErrorHttp } from "./http.mjs";

const HORA = 3_600_000;
const DIA = 24 * HORA;
const CATEGORIAS = ["diversion", "arte", "sonido", "tema", "general"];
const MINUTOS_VOTO = 10;
const MOTIVO_MINUTOS = `Jugá al menos ${MINUTOS_VOTO} minutos a esta entrada para poder votarla.`;
const MOTIVO_PROPIA = "No podés votar la entrada de tu equipo.";

const TERMINOS = {
  borrador: false,
  puntos: ["El juego se hace durante la jam.", "Los recursos de terceros se declaran en la página del juego."],
  puntosEn: ["The game is made during the jam.", "Third-party assets are listed on the game's page."],
};

// Each phase's times around the moment the stand-in starts: [inicio, finEntregas, inicioVotacion, finVotacion].
const CALENDARIOS = {
  borrador: [20 * DIA, 23 * DIA, 24 * DIA, 31 * DIA],
  proxima: [2 * DIA + 3 * HORA, 5 * DIA, 6 * DIA, 13 * DIA],
  entregas: [-DIA, 2 * DIA + HORA, 3 * DIA, 10 * DIA],
  espera: [-4 * DIA, -HORA, 20 * HORA, 7 * DIA],
  votacion: [-9 * DIA, -6 * DIA, -5 * DIA, 2 * DIA + 5 * HORA],
  cerrada: [-40 * DIA, -37 * DIA, -36 * DIA, -29 * DIA],
};

const entrada = (id, juego, equipo, extra = {}) => ({
  id,
  juego: { slug: juego[0], nombre: juego[1], arte: juego[2], plataformas: juego[3] },
  equipo: { nombre: equipo[0], miembros: equipo[1] },
  ...extra,
});

function jamsSembradas() {
  return [
    {
      slug: "otono-2026",
      nombre: "Velquora Jam Otoño 2026",
      fase: "cerrada",
      tema: "Hojas que caen",
      resultados: true,
      reglas: "Equipos de hasta 5 personas.\nMotor libre.",
      premios: "Un lugar destacado en la tienda durante un mes.",
      entradas: [
        entrada("o1", ["hojarasca", "Hojarasca", "naranja", ["web", "linux-x64"]], ["Pixel Norte", ["ana", "beto"]], {
          puesto: 1,
          puntajes: { diversion: 4.5, arte: 4.25, sonido: 3.456, tema: 4.8, general: 4.6 },
          votos: 31,
          versionJam: { web: "1.0.0", "linux-x64": "1.0.1" },
        }),
        entrada("o2", ["ultimo-arbol", "El último árbol", "verde", ["windows"]], ["Raíz", ["caro"]], {
          puesto: 2,
          puntajes: { diversion: 4, arte: null, sonido: 3, tema: 4.1, general: 4.2 },
          votos: 27,
        }),
        entrada("o3", ["viento-sur", "Viento Sur", "azul", ["android", "consola-x"]], ["Sur", ["dani", "eli", "fede"]], {
          puesto: 3,
          puntajes: { diversion: 3.2, arte: 3.9, sonido: 3.1, tema: 3.5, general: 3.7 },
          votos: 19,
        }),
        entrada("o4", ["ramas", "Ramas", "", ["macos-arm64"]], ["Solo", ["gabi"]], {
          puesto: 4,
          puntajes: { diversion: 2.5, arte: 2, sonido: null, tema: 3, general: 2.75 },
          votos: 12,
        }),
      ],
    },
    {
      slug: "invierno-2026",
      nombre: "Velquora Jam Invierno 2026",
      fase: "votacion",
      tema: "Bajo cero",
      resultados: false,
      reglas: "Equipos de hasta 5 personas.",
      entradas: [
        entrada("i1", ["escarcha", "Escarcha", "celeste", ["web"]], ["Hielo Seco", ["hugo", "ines"]], { votos: 8 }),
        entrada("i2", ["trineo-loco", "Trineo loco", "rojo", ["windows", "linux-x64"]], ["Norte", ["juan"]], {
          votos: 5,
          jugadoSegundos: 420,
        }),
        entrada("i3", ["iglu", "Iglú", "violeta", ["linux-x64"]], ["Pixel Norte", ["ana", "beto"]], { votos: 3 }),
      ],
    },
    { slug: "borrador-2027", nombre: "Velquora Jam Otoño 2027", fase: "borrador", resultados: false, entradas: [] },
    {
      slug: "primavera-2027",
      nombre: "Velquora Jam Primavera 2027",
      fase: "entregas",
      tema: "Raíces",
      resultados: false,
      entradas: [entrada("p1", ["brote", "Brote", "verde", ["web"]], ["Semilla", ["kiki"]])],
      terminos: { ...TERMINOS, borrador: true, puntosEn: [] },
    },
    { slug: "verano-2027", nombre: "Velquora Jam Verano 2027", fase: "proxima", resultados: false, entradas: [] },
    {
      slug: "brisa-2026",
      nombre: "Velquora Jam Brisa",
      fase: "espera",
      tema: "Corrientes",
      resultados: false,
      entradas: [entrada("b1", ["remolino", "Remolino", "azul", ["web"]], ["Aire", ["lola"]])],
    },
  ];
}

const COLORES = { naranja: "#E8893A", verde: "#3FA34D", azul: "#3A6FE8", celeste: "#7FD3FF", rojo: "#D23C3C", violeta: "#8A5CD2" };

export function registrarJams(enrutador, estado, _comunidad, relaciones) {
  const base = estado.ahora();
  const jams = jamsSembradas().map((j) => ({ ...j, tiempos: CALENDARIOS[j.fase].map((d) => base + d) }));
  const votos = new Map(); // "usuarioId|slug|entrada" -> vote
  const jugado = new Map(); // "usuario|slug|entrada" -> seconds, over the seeded ones
  estado.persistencia.registrar("jams", { votos, jugado });

  const buscar = (slug) => {
    const jam = jams.find((j) => j.slug === slug);
    if (!jam) throw new ErrorHttp(404, "jam_no_encontrada", "Esa jam no existe.");
    return jam;
  };
  const fecha = (ms) => new Date(ms).toISOString();
  const miEquipoEn = (jam, u) => {
    const suya = jam.entradas.find((e) => e.equipo.miembros.includes(u.username));
    return suya ? suya.equipo.nombre : (jam.equiposSinEntrada ?? []).find((e) => e.miembros.includes(u.username))?.nombre;
  };
  const segundos = (u, jam, e) => jugado.get(`${u.username}|${jam.slug}|${e.id}`) ?? e.jugadoSegundos ?? 0;

  function entradaPara(jam, e, u, origen) {
    const propia = e.equipo.miembros.includes(u.username);
    const jugados = segundos(u, jam, e);
    const voto = votos.get(`${u.id}|${jam.slug}|${e.id}`);
    const { arte, ...juego } = e.juego;
    const publicada = jam.fase === "cerrada" && jam.resultados;
    return {
      id: e.id,
      ...(publicada && e.puesto ? { puesto: e.puesto } : {}),
      juego: { ...juego, imagen: arte ? `${origen}/jams-arte/${arte}.svg` : "" },
      equipo: e.equipo,
      puntajes: publicada ? (e.puntajes ?? {}) : {},
      votos: e.votos ?? 0,
      ...(e.versionJam ? { versionJam: e.versionJam } : {}),
      ...(jam.fase === "votacion"
        ? {
            puedoVotar: !propia && jugados >= MINUTOS_VOTO * 60,
            ...(propia ? { motivoNoVoto: MOTIVO_PROPIA } : jugados < MINUTOS_VOTO * 60 ? { motivoNoVoto: MOTIVO_MINUTOS } : {}),
          }
        : {}),
      jugadoSegundos: jugados,
      ...(voto ? { miVoto: voto } : {}),
    };
  }

  enrutador.ruta("GET", "/jams", (pedido) => {
    relaciones.comunidadEncendida(pedido);
    return {
      jams: jams.map((j) => ({
        id: `jam-${j.slug}`,
        slug: j.slug,
        nombre: j.nombre,
        fase: j.fase,
        ...(j.tema && j.fase !== "proxima" && j.fase !== "borrador" ? { tema: j.tema } : {}),
        ...(j.fase === "proxima" || j.fase === "borrador" ? {} : { entradas: j.entradas.length }),
      })),
    };
  });

  enrutador.ruta("GET", "/jams/:slug", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const jam = buscar(pedido.params.slug);
    const [inicio, finEntregas, inicioVotacion, finVotacion] = jam.tiempos;
    const revelado = jam.tema && jam.fase !== "proxima" && jam.fase !== "borrador";
    const visibles = ["espera", "votacion", "cerrada"].includes(jam.fase);
    const origen = `http://${pedido.cabeceras.host}`;
    const equipo = miEquipoEn(jam, u);
    const suya = jam.entradas.find((e) => e.equipo.miembros.includes(u.username));
    return {
      slug: jam.slug,
      nombre: jam.nombre,
      fase: jam.fase,
      ...(revelado ? { tema: jam.tema } : {}),
      inicio: fecha(inicio),
      finEntregas: fecha(finEntregas),
      inicioVotacion: fecha(inicioVotacion),
      finVotacion: fecha(finVotacion),
      terminos: jam.terminos ?? TERMINOS,
      miEquipo: equipo ? { nombre: equipo, ...(suya ? { entrada: { juego: { nombre: suya.juego.nombre } } } : {}) } : null,
      entradas: visibles ? jam.entradas.map((e) => entradaPara(jam, e, u, origen)) : [],
      resultados: jam.resultados,
      ...(jam.reglas ? { reglas: jam.reglas } : {}),
      ...(jam.premios ? { premios: jam.premios } : {}),
      ajustes: { antiguedadMinimaDias: 7, minutosMinimosVoto: MINUTOS_VOTO },
    };
  });

  enrutador.ruta("PUT", "/jams/:slug/entradas/:id/voto", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const jam = buscar(pedido.params.slug);
    const e = jam.entradas.find((x) => x.id === pedido.params.id);
    if (!e) throw new ErrorHttp(404, "entrada_no_encontrada", "Esa entrada no existe.");
    if (jam.fase !== "votacion") throw new ErrorHttp(409, "votacion_cerrada", "La votación no está abierta.");
    const voto = pedido.cuerpo;
    const valido =
      voto &&
      typeof voto === "object" &&
      CATEGORIAS.every((c) => Number.isInteger(voto[c]) && voto[c] >= 1 && voto[c] <= 5);
    if (!valido) throw new ErrorHttp(400, "voto_invalido", "Cada categoría va de 1 a 5.");
    const { puedoVotar, motivoNoVoto } = entradaPara(jam, e, u, "");
    if (!puedoVotar) throw new ErrorHttp(403, "no_puede_votar", motivoNoVoto);
    votos.set(`${u.id}|${jam.slug}|${e.id}`, Object.fromEntries(CATEGORIAS.map((c) => [c, voto[c]])));
    return { ok: true };
  });

  // The entries' pictures: a plain coloured card, enough to see that the address was used.
  enrutador.ruta("GET", "/jams-arte/:nombre", (pedido) => {
    const color = COLORES[pedido.params.nombre.replace(/\.svg$/, "")];
    if (!color) throw new ErrorHttp(404, "sin_arte", "No existe.");
    return {
      status: 200,
      cuerpo: `<svg xmlns="http://www.w3.org/2000/svg" width="460" height="215"><rect width="460" height="215" fill="${color}"/></svg>`,
      cabeceras: { "Content-Type": "image/svg+xml" },
    };
  });

  return {
    control: {
      /** Changes a seeded jam: any of its fields, `tiempos` as four epoch ms, `equiposSinEntrada` [{nombre, miembros}]. */
      jamsCambiar(slug, cambios) {
        Object.assign(buscar(slug), cambios);
      },
      /** Seconds the user has played an entry, as the platform counts them. */
      jamsJugado(usuario, slug, entradaId, seg) {
        jugado.set(`${usuario}|${slug}|${entradaId}`, seg);
      },
      jamsVotos: () => Object.fromEntries(votos),
    },
  };
}
