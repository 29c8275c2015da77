// The December event: its window and advent calendar, asked without a sign-in.
export function registrarNavidad(enrutador, _estado, _comunidad, _relaciones) {
  // No event until a test or the demo sets one: other areas' pages look as they do the rest of the year.
  let respuesta = { activo: false };
  const pedidos = [];

  enrutador.ruta("GET", "/navidad", (pedido) => {
    pedidos.push({
      launcher: pedido.cabeceras["x-velquora-launcher"] ?? null,
      autorizacion: pedido.cabeceras.authorization ?? null,
    });
    return respuesta;
  });

  return {
    control: {
      /** The answer of GET /navidad from now on, any JSON; null goes back to no event. */
      navidadFijar(nueva) {
        respuesta = nueva ?? { activo: false };
      },
      /** The headers of each request so far. */
      navidadPedidos: () => pedidos.slice(),
    },
  };
}
