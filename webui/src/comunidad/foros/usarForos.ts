// The forum table and language of the screens, following the settings while shown.
import { usarAjustes } from "../../nucleo/ajustesApp";
import { idiomaDe } from "../../textos/idioma";
import { textosForos } from "../comun/textosForos";

export const usarForos = function useForos() {
  const idioma = idiomaDe(usarAjustes().language);
  return { t: textosForos[idioma], idioma };
};
