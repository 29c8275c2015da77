// The news front page's and article's texts.
import type { TablaTextos } from "../../textos/app";

const es = {
  masthead: "Crónica de Velquora",
};

const en: TablaTextos<keyof typeof es> = {
  masthead: "The Velquora Chronicle",
};

export const textosNoticias = { es, en };
