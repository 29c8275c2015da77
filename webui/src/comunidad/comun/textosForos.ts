// The forums' texts: forum list, forum and thread screens, post editor.
import type { TablaTextos } from "../../textos/app";

const es = {
  velquora: "Foro de Velquora",
  // the Community page's tab bar
  tabNews: "Noticias",
  tabForums: "Foros",
  tabJams: "Jams",
  newReplies: "Respuestas nuevas en tus hilos",
  replyTitle: "Respuesta en el foro",
  replyText: "{de} respondió en «{titulo}»",
};

const en: TablaTextos<keyof typeof es> = {
  velquora: "Velquora forum",
  tabNews: "News",
  tabForums: "Forums",
  tabJams: "Jams",
  newReplies: "New replies to your threads",
  replyTitle: "Forum reply",
  replyText: "{de} replied to “{titulo}”",
};

export const textosForos = { es, en };
