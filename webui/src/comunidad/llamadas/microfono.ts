// The microphone as the calls ask for it: the voice processing on, the chosen device preferred when a call
// opens it and demanded when the user switches to it live. The default entry (no id) asks for no device,
// so the system's own choice applies; an exact empty id would match nothing.

export type ModoMic = "abrir" | "cambiar";

export function restriccionesMic(id: string | null, modo: ModoMic): MediaTrackConstraints {
  const base: MediaTrackConstraints = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
  if (!id) return base;
  return { ...base, deviceId: modo === "abrir" ? { ideal: id } : { exact: id } };
}

/** An audio-only stream of that microphone, its tracks enabled unless muted. */
export async function pedirMicrofono(
  medios: Pick<MediaDevices, "getUserMedia">,
  id: string | null,
  modo: ModoMic,
  silenciado: boolean,
): Promise<MediaStream> {
  const flujo = await medios.getUserMedia({ audio: restriccionesMic(id, modo), video: false });
  for (const pista of flujo.getAudioTracks()) pista.enabled = !silenciado;
  return flujo;
}

/** Stops every track of a stream the calls are done with. */
export function detenerFlujo(flujo: MediaStream | null) {
  for (const pista of flujo?.getTracks() ?? []) pista.stop();
}
