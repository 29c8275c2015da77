// The settings area's single instances.
import { ajustesApp } from "../nucleo/ajustesApp";
import { clienteApi } from "../cuenta/api";
import { plataformaActual } from "../cuenta/plataforma";
import { almacenLocal } from "../nucleo/almacenLocal";
import { sitioWeb } from "../nucleo/config";
import { puenteNativo } from "../nucleo/puente";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { idiomaActual, tablaEn } from "../textos/idioma";
import { abrirEnlace } from "../ui/enlaces";
import { crearActualizacionLauncher, OBJETIVOS } from "./actualizacionLauncher";
import { crearControlParental } from "./controlParental";
import { crearInicioSistema } from "./inicioSistema";
import { crearSeguridadCuenta } from "./seguridadCuenta";
import { textosAjustes } from "./textosAjustes";

export const controlParental = crearControlParental({
  ajustes: ajustesApp,
  almacen: almacenLocal,
  ahora: () => Date.now(),
  cripto: globalThis.crypto,
  textos: () => tablaEn(textosAjustes, idiomaActual() === "en"),
});

export const inicioSistema = crearInicioSistema(puenteNativo);

export const actualizacionLauncher = crearActualizacionLauncher({
  puente: puenteNativo,
  objetivo: () => OBJETIVOS[plataformaActual] ?? "",
  abrirDescargas: () => abrirEnlace(`${sitioWeb()}/descargar`),
});

export const usarActualizacion = () => usarAlmacen(actualizacionLauncher.subscribe, actualizacionLauncher.estado);

export const seguridadCuenta = crearSeguridadCuenta(clienteApi);
