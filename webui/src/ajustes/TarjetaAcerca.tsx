import { useEffect, useState, type ReactNode } from "react";
import { usarAjustes } from "../nucleo/ajustesApp";
import { CORREO_SOPORTE } from "../nucleo/config";
import { puenteNativo } from "../nucleo/puente";
import { rellenar, usarTabla } from "../textos/idioma";
import { Boton } from "../ui/Acciones";
import { abrirEnlace } from "../ui/enlaces";
import {
  carpetaInstalacion,
  fechaCompilacionTexto,
  lineasSoporte,
  versionLauncherPredeterminada,
  versionSistema,
} from "./acerca";
import type { ResultadoBusqueda } from "./actualizacionLauncher";
import { BIBLIOTECAS } from "./licencias";
import { notasDe } from "./notasVersion";
import { LineaError, Pista, Subtitulo, Tarjeta } from "../ui/Formulario";
import { EnlacesLegales } from "./PiezasAjustes";
import { claveFalloBusqueda, textosAjustes } from "./textosAjustes";

const DIRECCION_SOPORTE = CORREO_SOPORTE.replace(/^mailto:/, "");

export function TarjetaAcerca({
  buscar,
  redes,
  windows,
}: {
  /** A forced check for a launcher update. */
  buscar: () => Promise<ResultadoBusqueda>;
  /** The platform's social-links row, when the community area provides it. */
  redes?: ReactNode;
  windows: boolean;
}) {
  const t = usarTabla(textosAjustes);
  const ingles = usarAjustes().language === "en";
  const [version, setVersion] = useState<string | null>(null);
  const [buscando, setBuscando] = useState(false);
  const [resultado, setResultado] = useState<ResultadoBusqueda | null>(null);
  const [copia, setCopia] = useState<{ ok: boolean; texto: string } | null>(null);
  useEffect(() => {
    let vigente = true;
    void versionLauncherPredeterminada().then((v) => vigente && setVersion(v));
    return () => {
      vigente = false;
    };
  }, []);
  const compilado = fechaCompilacionTexto(ingles);

  async function comprobar() {
    setBuscando(true);
    setResultado(await buscar().catch((): ResultadoBusqueda => "error"));
    setBuscando(false);
  }
  async function copiar() {
    const texto = lineasSoporte({
      version: version ?? "",
      compilado,
      sistema: await versionSistema(puenteNativo, windows ? t.sistemaDesconocido : t.linuxDesconocido),
      etiquetaCarpeta: t.carpetaJuegos,
      carpeta: await carpetaInstalacion(),
    });
    try {
      await navigator.clipboard.writeText(texto);
      setCopia({ ok: true, texto: rellenar(t.copiado, { correo: DIRECCION_SOPORTE }) });
    } catch {
      setCopia({ ok: false, texto });
    }
  }
  const nota = version ? notasDe(version) : null;
  return (
    <Tarjeta prueba="acerca" titulo={t.acercaTitulo} id="acerca">
      <dl className="ajustes-datos">
        <dt>{t.versionLauncher}</dt>
        <dd data-prueba="acerca-version">{version !== null && `Velquora Launcher v${version}`}</dd>
        <dt>{t.compiladoEl}</dt>
        <dd data-prueba="acerca-compilado">{compilado}</dd>
      </dl>
      <div className="ajustes-fila">
        <Boton prueba="buscar-actualizaciones" desactivado={buscando} alPulsar={() => void comprobar()}>
          {buscando ? t.buscando : t.buscarActualizaciones}
        </Boton>
        <Boton prueba="copiar-soporte" alPulsar={() => void copiar()}>
          {t.copiarSoporte}
        </Boton>
      </div>
      {resultado &&
        (resultado === "ultima" || resultado === "disponible" ? (
          <p className="pista" data-prueba="resultado-busqueda">
            {resultado === "ultima" ? t.ultimaVersion : t.hayVersionNueva}
          </p>
        ) : (
          <LineaError prueba="resultado-busqueda" texto={t[claveFalloBusqueda(resultado)]} />
        ))}
      {copia &&
        (copia.ok ? (
          <Pista>{copia.texto}</Pista>
        ) : (
          <pre className="linea-error" data-prueba="soporte-a-mano">
            {copia.texto}
          </pre>
        ))}
      <Subtitulo>{t.novedades}</Subtitulo>
      <p className="ajustes-notas" data-prueba="acerca-notas">
        {nota?.notas ?? t.sinNotas}
      </p>
      <Subtitulo>{t.bibliotecas}</Subtitulo>
      <ul className="ajustes-licencias" data-prueba="acerca-licencias">
        {BIBLIOTECAS.map((b) => (
          <li key={b.nombre}>
            {b.nombre} <span className="pista">{b.licencia}</span>
          </li>
        ))}
      </ul>
      <EnlacesLegales>
        <button type="button" className="enlace" onClick={() => abrirEnlace(CORREO_SOPORTE)}>
          {DIRECCION_SOPORTE}
        </button>
      </EnlacesLegales>
      {redes && (
        <>
          <Subtitulo>{t.seguinos}</Subtitulo>
          {redes}
        </>
      )}
    </Tarjeta>
  );
}
