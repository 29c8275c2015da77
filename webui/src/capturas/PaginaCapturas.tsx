// The page "My captures": the user's screenshots and clips on this computer, by game, with open,
// reveal, delete and upload to the community.
import { useCallback, useEffect, useMemo, useState } from "react";
import { ajustesApp, usarAjustes } from "../nucleo/ajustesApp";
import type { ItemCaptura } from "../nucleo/contrato";
import { claseError, textoError } from "../nucleo/puente";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { fechaHora } from "../textos/formato";
import { rellenar, usarTabla } from "../textos/idioma";
import { avisar } from "../ui/avisos";
import { perezoso } from "../ui/Perezoso";
import type { CapturasLocales, Visibilidad } from "./capturasLocales";
import type { ExportacionVertical } from "./exportacionVertical";
import { DialogoSubir, FiltroJuegos, TarjetaCaptura, espacioTexto } from "./PiezasCapturas";
import { textosCapturas } from "./textosCapturas";
import "./capturas.css";

// Most visits never export: the editor and its canvas drawing come when it is first opened.
const EditorVertical = perezoso(() => import("./EditorVertical").then((m) => m.EditorVertical));

const VISIBILIDADES: readonly string[] = ["publico", "amigos", "privado"];

export function PaginaCapturas({
  capturas,
  exportacion,
  nombreJuego,
  confirmar = (texto) => window.confirm(texto),
}: {
  capturas: CapturasLocales;
  exportacion: ExportacionVertical;
  nombreJuego: (juego: string) => string;
  confirmar?: (texto: string) => boolean;
}) {
  const t = usarTabla(textosCapturas);
  const ingles = usarAjustes().language === "en";
  const locales = usarAlmacen(capturas.subscribe, capturas.locales);
  const subiendo = usarAlmacen(capturas.subscribe, capturas.subiendo);
  const [juego, setJuego] = useState<string | null>(null);
  const [cuota, setCuota] = useState<{ usado: number; limite: number } | null>(null);
  const [subir, setSubir] = useState<ItemCaptura | null>(null);
  const [vertical, setVertical] = useState<ItemCaptura | null>(null);

  // One function per clip, so the editor loads its thumbnail once.
  const miniaturaVertical = useMemo(
    () => (vertical ? () => capturas.miniatura(vertical) : undefined),
    [capturas, vertical],
  );

  const cargarCuota = useCallback(() => {
    capturas.cuota().then(setCuota, () => {});
  }, [capturas]);
  useEffect(() => {
    void capturas.recargar();
    cargarCuota();
  }, [capturas, cargarCuota]);

  // A file nothing on this computer opens: said so, with its folder offered instead.
  const mostrar = (item: ItemCaptura) => void capturas.abrir(item, true).catch((e: unknown) => avisar(textoError(e)));
  const abrir = (item: ItemCaptura) =>
    void capturas.abrir(item).catch((e: unknown) => {
      if (claseError(e) === "sin_programa")
        avisar(t.noProgram, "alerta", { texto: t.folder, hacer: () => mostrar(item) });
      else avisar(textoError(e));
    });

  const juegos = useMemo(() => [...new Set(locales.map((l) => l.juego))], [locales]);
  const visibles = juego === null ? locales : locales.filter((l) => l.juego === juego);
  const guardada = ajustesApp.get().capturaVisibilidad;
  const visibilidadInicial = (VISIBILIDADES.includes(guardada ?? "") ? guardada : "publico") as Visibilidad;

  return (
    <div className="pagina-capturas" data-prueba="pagina-capturas">
      <FiltroJuegos
        juegos={juegos}
        elegido={juego}
        elegir={setJuego}
        nombre={nombreJuego}
        espacio={cuota ? espacioTexto(t, cuota.usado, cuota.limite) : null}
        t={t}
      />
      {visibles.length === 0 ? (
        <p className="capturas-vacio" data-prueba="capturas-vacio">
          {t.none}
        </p>
      ) : (
        <div className="capturas-grilla">
          {visibles.map((item) => (
            <TarjetaCaptura
              key={`${item.juego}/${item.id}`}
              item={item}
              nombreJuego={nombreJuego(item.juego)}
              fecha={fechaHora(item.creado, ingles)}
              progreso={subiendo.get(item.id)}
              miniatura={() => capturas.miniatura(item)}
              acciones={{
                abrir: () => abrir(item),
                mostrar: () => mostrar(item),
                borrar: () => {
                  if (confirmar(t.delConfirm)) void capturas.borrarLocal(item).catch(() => {});
                },
                subir: () => setSubir(item),
                vertical: () => setVertical(item),
              }}
              t={t}
            />
          ))}
        </div>
      )}
      {subir && (
        <DialogoSubir
          item={subir}
          nombreJuego={nombreJuego(subir.juego)}
          visibilidadInicial={visibilidadInicial}
          miniatura={() => capturas.miniatura(subir)}
          cerrar={() => setSubir(null)}
          enviar={async (titulo, visibilidad) => {
            ajustesApp.update({ capturaVisibilidad: visibilidad });
            await capturas.subir(subir, { titulo, visibilidad });
            avisar(rellenar(t.uploadedOk, { j: nombreJuego(subir.juego) }), "ok");
            cargarCuota();
            setSubir(null);
          }}
          t={t}
        />
      )}
      {vertical && (
        <EditorVertical
          item={vertical}
          nombreJuego={nombreJuego(vertical.juego)}
          exportacion={exportacion}
          miniatura={miniaturaVertical}
          cerrar={() => setVertical(null)}
        />
      )}
    </div>
  );
}
