// The forum table and language of the screens, following the settings while shown.
import { useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { idiomaDe } from "../../textos/idioma";
import { textosForos } from "../comun/textosForos";

export const usarForos = function useForos() {
  const idioma = idiomaDe(usarAjustes().language);
  // Relative times are read against the moment the piece was first drawn; each load draws anew.
  const [ahora] = useState(() => Date.now());
  return { t: textosForos[idioma], idioma, ahora };
};
