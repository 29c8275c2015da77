// Start at log-on: the shell's autostart entry (an XDG autostart file on Linux).
import { puenteNativo, textoError, type PuenteNativo } from "../nucleo/puente";

export function crearInicioSistema(puente: PuenteNativo = puenteNativo) {
  return {
    disponible: puente.esNativo,
    /** A failed read counts as off. */
    async leer(): Promise<boolean> {
      return puente.invocar("plugin:autostart|is_enabled").then(
        (v) => v === true,
        () => false,
      );
    },
    /** Turns the entry on or off and reads it back; a failure rejects with the shell's message. */
    async cambiar(encender: boolean): Promise<boolean> {
      const fallo = await puente.invocar(encender ? "plugin:autostart|enable" : "plugin:autostart|disable").then(
        () => null,
        (e: unknown) => textoError(e),
      );
      if (fallo !== null) throw new Error(fallo);
      return this.leer();
    },
  };
}

export type InicioSistema = ReturnType<typeof crearInicioSistema>;
