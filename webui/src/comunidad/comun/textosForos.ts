// The forums' texts: forum list, forum and thread screens, post editor.
import type { TablaTextos } from "../../textos/app";

const es = {
  velquora: "Foro de Velquora",
  // the Community page's tab bar
  tabNews: "Noticias",
  tabForums: "Foros",
  tabJams: "Jams",
  newReplies: "Respuestas nuevas en tus hilos",
};

const en: TablaTextos<keyof typeof es> = {
  velquora: "Velquora forum",
  tabNews: "News",
  tabForums: "Forums",
  tabJams: "Jams",
  newReplies: "New replies to your threads",
};

export const textosForos = { es, en };
