// What the call store itself says: its toasts, the incoming call's desktop notification, the names it falls
// back to and the microphone's failures. `{t}` is a call's title, `{de}` the caller's name, `{u}` a user's name.
import type { TablaTextos } from "../../textos/app";

const es = {
  alreadyInCall: "Ya estás en una llamada.",
  noAnswer: "No atendió.",
  connectionLost: "Se cortó la conexión con {t}. La llamada terminó.",
  cantAnswer: "{t} no puede atender ahora.",
  noticeTitle: "Llamada de voz",
  noticeGroup: "{de} empezó una llamada en «{t}»",
  noticeDirect: "{de} te está llamando",
  micFailed: "No se pudo usar el micrófono. Revisá que esté conectado y que Windows le dé permiso al launcher.",
  micFailedSystem:
    "No se pudo usar el micrófono. Revisá que esté conectado y que el sistema le dé permiso al launcher.",
  micSwitchFailed: "No se pudo usar ese micrófono.",
  micDevice: "Micrófono",
  outputDevice: "Auriculares / parlantes",
  group: "Grupo",
  someoneSharing: "{u} ya está compartiendo su pantalla.",
  shareFailed: "No se pudo compartir la pantalla.",
};

export type ClaveTextoAvisosLlamada = keyof typeof es;

const en: TablaTextos<ClaveTextoAvisosLlamada> = {
  alreadyInCall: "You are already in a call.",
  noAnswer: "No answer.",
  connectionLost: "The connection to {t} was lost. The call ended.",
  cantAnswer: "{t} can't answer right now.",
  noticeTitle: "Voice call",
  noticeGroup: "{de} started a call in “{t}”",
  noticeDirect: "{de} is calling you",
  micFailed: "Could not use the microphone. Check that it is plugged in and allowed in Windows.",
  micFailedSystem: "Could not use the microphone. Check that it is plugged in and allowed in the system.",
  micSwitchFailed: "Could not use that microphone.",
  micDevice: "Microphone",
  outputDevice: "Headphones / speakers",
  group: "Group",
  someoneSharing: "{u} is already sharing their screen.",
  shareFailed: "Could not share the screen.",
};

export const textosAvisosLlamada: {
  es: TablaTextos<ClaveTextoAvisosLlamada>;
  en: TablaTextos<ClaveTextoAvisosLlamada>;
} = { es, en };
