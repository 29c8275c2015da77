// The jams' texts: jam list, jam page, entries and the vote form.
import type { TablaTextos } from "../../textos/app";

const es = {
  all: "Todas las jams",
};

const en: TablaTextos<keyof typeof es> = {
  all: "All jams",
};

export const textosJams = { es, en };
