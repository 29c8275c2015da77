// The captures area's store of this window, wired to the shell and the platform's API.
import { clienteApi } from "../cuenta/api";
import { puenteNativo } from "../nucleo/puente";
import { crearCapturasLocales } from "./capturasLocales";

export const capturasLocales = crearCapturasLocales({ puente: puenteNativo, clienteApi });
