// The December event: its window and advent calendar, asked without a sign-in.
import { JUEGOS_DEMO } from "./catalogoDemo.mjs";

const TRES_HORAS = 3 * 3_600_000;

// The platform's calendar runs three hours behind UTC: a day opens at 03:00 UTC.
function eventoDelAnio(ahora) {
  const anio = new Date(ahora - TRES_HORAS).getUTCFullYear();
  const desde = Date.UTC(anio, 11, 1, 3);
  const hasta = Date.UTC(anio + 1, 0, 7, 3);
  const hoy = new Date(ahora - TRES_HORAS);
  const diaDeHoy = hoy.getUTCMonth() === 11 ? hoy.getUTCDate() : 0;
  const regalo = (dia) => {
    const j = JUEGOS_DEMO[(dia - 1) % JUEGOS_DEMO.length];
    return { slug: j.slug, titulo: j.title, portada: "", capsula: "", banner: "", genero: j.genre, plataformas: j.platforms };
  };
  return {
    activo: true,
    desde: new Date(desde).toISOString(),
    hasta: new Date(hasta).toISOString(),
    calendario: Array.from({ length: 24 }, (_, i) => {
      const abierto = i + 1 <= diaDeHoy;
      return { dia: i + 1, abierto, ...(abierto ? { juego: regalo(i + 1) } : {}) };
    }),
  };
}

export function registrarNavidad(enrutador, estado, _comunidad, _relaciones) {
  let fija = null; // the answer a test set; null: this year's event around the platform's clock
  const pedidos = [];

  enrutador.ruta("GET", "/navidad", (pedido) => {
    pedidos.push({
      launcher: pedido.cabeceras["x-velquora-launcher"] ?? null,
      autorizacion: pedido.cabeceras.authorization ?? null,
    });
    return fija ?? eventoDelAnio(estado.ahora());
  });

  return {
    control: {
      /** The answer of GET /navidad from now on, any JSON; null goes back to this year's event. */
      navidadFijar(respuesta) {
        fija = respuesta;
      },
      /** The headers of each request so far. */
      navidadPedidos: () => pedidos.slice(),
    },
  };
}
