// The forums' texts: forum list, forum and thread screens, post editor.
import type { TablaTextos } from "../../textos/app";

const es = {
  velquora: "Foro de Velquora",
};

const en: TablaTextos<keyof typeof es> = {
  velquora: "Velquora forum",
};

export const textosForos = { es, en };
