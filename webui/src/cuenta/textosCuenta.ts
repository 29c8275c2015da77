// The account area's string table.
import type { TablaTextos } from "../textos/app";
import type { TablaIdiomas } from "../textos/idioma";

const es = {
  motivoSinPase: "Para usar el modo sin conexión, conectate a Internet una vez con esta cuenta.",
  motivoVencido: "Pasaron 30 días sin conexión: conectate a Internet una vez para renovar el modo sin conexión.",
  motivoReloj: "La fecha de la PC volvió atrás: conectate a Internet una vez para seguir.",
  motivoSinClave: "Esta versión del launcher no tiene modo sin conexión: conectate a Internet.",
  motivoOtroUsuario: "El modo sin conexión es de otra cuenta: conectate a Internet una vez con esta.",
  motivoInvalido: "El permiso para jugar sin conexión no es válido: conectate a Internet una vez.",
  respuestaInvalida: "Velquora Games mandó una respuesta que no se pudo leer. Probá de nuevo en un rato.",
};

export type ClaveTextoCuenta = keyof typeof es;

const en: TablaTextos<ClaveTextoCuenta> = {
  motivoSinPase: "To use offline mode, connect to the Internet once with this account.",
  motivoVencido: "30 days have passed offline: connect to the Internet once to renew offline mode.",
  motivoReloj: "The PC's date went back: connect to the Internet once to continue.",
  motivoSinClave: "This launcher version has no offline mode: connect to the Internet.",
  motivoOtroUsuario: "Offline mode belongs to another account: connect to the Internet once with this one.",
  motivoInvalido: "The offline permission is not valid: connect to the Internet once.",
  respuestaInvalida: "Velquora Games sent an answer that could not be read. Try again in a while.",
};

export const textosCuenta: TablaIdiomas<ClaveTextoCuenta> = { es, en };
