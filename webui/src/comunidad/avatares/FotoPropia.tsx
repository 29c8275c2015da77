// The own-picture tab: the picture uploaded before (and Use it), and the upload, once the email is verified.
import { useRef, type ChangeEvent } from "react";
import type { TablaTextos } from "../../textos/app";
import type { ClaveTextoAvatares } from "../comun/textosAvatares";
import type { GaleriaAvatares } from "./formasAvatares";
import { TIPOS_IMAGEN } from "./galeriaAvatares";

export function FotoPropia(p: {
  g: GaleriaAvatares;
  verificado: boolean;
  /** Busy, or no changes left. */
  bloqueada: boolean;
  usar(): void;
  elegir(e: ChangeEvent<HTMLInputElement>): void;
  t: TablaTextos<ClaveTextoAvatares>;
}) {
  const { g, t } = p;
  const selector = useRef<HTMLInputElement>(null);
  return (
    <div className="av-propia" data-prueba="avatar-propia">
      {g.personalizado && (
        <div className="av-propia-foto">
          <img src={g.personalizado.url} alt="" data-prueba="avatar-propia-imagen" />
          {g.actual.tipo === "personalizado" ? (
            <span className="av-estado ok">{t.current}</span>
          ) : (
            <button
              type="button"
              className="btn-secundario av-principal"
              disabled={p.bloqueada}
              data-prueba="avatar-usar-propia"
              onClick={p.usar}
            >
              {t.useCustom}
            </button>
          )}
        </div>
      )}
      {!p.verificado ? (
        <p className="rojo" data-prueba="avatar-verificar">
          {t.verifyNeeded}
        </p>
      ) : (
        <>
          <button
            type="button"
            className="btn-secundario"
            disabled={p.bloqueada}
            data-prueba="avatar-subir"
            onClick={() => selector.current?.click()}
          >
            {t.upload}
          </button>
          <input
            ref={selector}
            type="file"
            hidden
            accept={TIPOS_IMAGEN.join(",")}
            data-prueba="avatar-archivo"
            onChange={p.elegir}
          />
          <p className="pista">{t.uploadHint}</p>
        </>
      )}
    </div>
  );
}
