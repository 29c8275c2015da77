// The in-game overlay's string table: the overlay window and the settings cards of the overlay and captures.
import type { TablaTextos } from "../textos/app";
import type { TablaIdiomas } from "../textos/idioma";

const es = {
  // the overlay window
  ovThisSession: "en esta sesión",
  ovOpenLauncher: "Abrir el launcher completo",
  ovBackToGame: "Volver al juego",
  ovAchievements: "Logros",
  ovAchievementsHint: "Los logros de este juego aparecen acá cuando el juego use el SDK de Velquora.",
  // the card of the overlay
  cardInGame: "En el juego",
  overlayToggle: "Overlay dentro del juego",
  overlayHint:
    "Con un juego de Velquora abierto, el atajo muestra tus amigos y el chat encima del juego. No se modifica el juego: es una ventana transparente del launcher.",
  shortcut: "Atajo",
  pressCombination: "Apretá la combinación…",
  backToDefault: "Volver a Shift+F7",
  shortcutIs: "Atajo: {a}",
  noticesToggle: "Avisos de mensajes sobre el juego (4 segundos)",
  noticePosition: "Posición de los avisos",
  topLeft: "Arriba a la izquierda",
  topRight: "Arriba a la derecha",
  bottomLeft: "Abajo a la izquierda",
  bottomRight: "Abajo a la derecha",
  exclusiveHint:
    'En pantalla completa exclusiva Windows no deja mostrar nada encima del juego: usá "Pantalla completa sin bordes" en las opciones de video del juego.',
  // the card of captures
  cardCaptures: "Capturas y clips",
  capturesHint:
    "En el juego, desde el overlay o con el atajo. Clips: H.264/MP4, hasta 1080p y 60 s, con el sonido del juego solamente (nunca el micrófono). Quedan en esta PC hasta que los subas (Comunidad → Mis capturas).",
  captureShortcut: "Atajo de captura",
  pressKeys: "Apretá las teclas…",
  restoreF12: "Volver a F12",
  noShortcut: "Sin atajo",
  shortcutSaved: "Atajo guardado: ",
  alreadyOverlay: "Ese atajo ya abre el overlay.",
  alreadyCapture: "Ese atajo ya saca capturas.",
  bufferToggle: "Guardar los últimos 30 s (graba siempre mientras jugás)",
  bufferHint:
    "Usa un poco de la placa de video y unos 30 MB de disco mientras el juego está abierto. Apagado por defecto.",
  openCapturesFolder: "Abrir la carpeta de capturas",
};

export type ClaveTextoOverlay = keyof typeof es;

const en: TablaTextos<ClaveTextoOverlay> = {
  ovThisSession: "this session",
  ovOpenLauncher: "Open the full launcher",
  ovBackToGame: "Back to the game",
  ovAchievements: "Achievements",
  ovAchievementsHint: "This game's achievements show up here when the game uses the Velquora SDK.",
  cardInGame: "In game",
  overlayToggle: "In-game overlay",
  overlayHint:
    "With a Velquora game open, the shortcut shows your friends and chat on top of the game. The game is not modified: it is a transparent launcher window.",
  shortcut: "Shortcut",
  pressCombination: "Press the combination…",
  backToDefault: "Back to Shift+F7",
  shortcutIs: "Shortcut: {a}",
  noticesToggle: "Message notices over the game (4 seconds)",
  noticePosition: "Notice position",
  topLeft: "Top left",
  topRight: "Top right",
  bottomLeft: "Bottom left",
  bottomRight: "Bottom right",
  exclusiveHint:
    'In exclusive fullscreen Windows does not allow drawing over the game: use "Borderless fullscreen" in the game video options.',
  cardCaptures: "Screenshots and clips",
  capturesHint:
    "In game, from the overlay or with the shortcut. Clips: H.264/MP4, up to 1080p and 60 s, with the game sound only (never your microphone). They stay on this PC until you upload them (Community → My captures).",
  captureShortcut: "Screenshot shortcut",
  pressKeys: "Press the keys…",
  restoreF12: "Restore F12",
  noShortcut: "No shortcut",
  shortcutSaved: "Shortcut saved: ",
  alreadyOverlay: "That shortcut already opens the overlay.",
  alreadyCapture: "That shortcut already takes screenshots.",
  bufferToggle: "Save the last 30 s (keeps recording while you play)",
  bufferHint: "Uses a bit of graphics card and about 30 MB of disk while the game is open. Off by default.",
  openCapturesFolder: "Open captures folder",
};

export const textosOverlay: TablaIdiomas<ClaveTextoOverlay> = { es, en };
