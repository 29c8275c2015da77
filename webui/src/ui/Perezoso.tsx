// A part of the page whose code arrives when it is first drawn. Its place stays quiet until then; a load
// that fails throws to the part's boundary, and the next draw asks for the code again (the boundary's
// way back), instead of keeping the failure for the life of the page.
import { lazy, Suspense, type ComponentType, type JSX, type LazyExoticComponent } from "react";
import "./perezoso.css";

export interface Perezoso<P extends object> {
  (props: P): JSX.Element;
  /** Asks for the code now, before the part is drawn. */
  cargar(): Promise<unknown>;
}

export function perezoso<P extends object>(importar: () => Promise<ComponentType<P>>): Perezoso<P> {
  let carga: Promise<{ default: ComponentType<P> }> | null = null;
  let componente: LazyExoticComponent<ComponentType<P>> | null = null;

  const cargar = () =>
    (carga ??= importar().then(
      (c) => ({ default: c }),
      (e: unknown) => {
        carga = null;
        componente = null;
        throw e;
      },
    ));

  function Parte(props: P) {
    const Cargado = (componente ??= lazy(cargar));
    return (
      <Suspense fallback={<div className="carga-area" aria-busy="true" data-prueba="carga-area" />}>
        <Cargado {...props} />
      </Suspense>
    );
  }
  return Object.assign(Parte, { cargar });
}
