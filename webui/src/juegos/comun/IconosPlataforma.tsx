// A title's platforms as icons.
import { Globe } from "lucide-react";
import { nombrePlataforma } from "./plataformas";
import "./juegos.css";

function IconoWindows({ tam }: { tam: number }) {
  return (
    <svg width={tam} height={tam} viewBox="0 0 24 24" fill="currentColor" aria-hidden>
      <path d="M3 5.5 10.5 4.4v7.1H3zM11.5 4.3 21 3v8.5h-9.5zM3 12.5h7.5v7.1L3 18.5zM11.5 12.5H21V21l-9.5-1.3z" />
    </svg>
  );
}

function IconoApple({ tam }: { tam: number }) {
  return (
    <svg width={tam} height={tam} viewBox="0 0 24 24" fill="currentColor" aria-hidden>
      <path d="M16.4 12.6c0-2.5 2-3.6 2.1-3.7-1.2-1.7-3-1.9-3.6-2-1.5-.2-3 .9-3.7.9-.8 0-2-.9-3.2-.8-1.7 0-3.2 1-4 2.4-1.8 3-.5 7.5 1.2 9.9.8 1.2 1.8 2.5 3 2.5 1.2-.1 1.7-.8 3.1-.8 1.5 0 1.9.8 3.2.8 1.3 0 2.2-1.2 3-2.4.9-1.4 1.3-2.7 1.3-2.8 0 0-2.5-1-2.4-4zM14 5.3c.7-.8 1.1-1.9 1-3-1 0-2.1.7-2.8 1.5-.6.7-1.2 1.8-1 2.9 1 .1 2.1-.6 2.8-1.4z" />
    </svg>
  );
}

function IconoAndroid({ tam }: { tam: number }) {
  return (
    <svg width={tam} height={tam} viewBox="0 0 24 24" fill="#3DDC84" aria-hidden>
      <path d="M6 10h12v7.5a1.5 1.5 0 0 1-1.5 1.5H15v2.3a1.2 1.2 0 0 1-2.4 0V19h-1.2v2.3a1.2 1.2 0 0 1-2.4 0V19H7.5A1.5 1.5 0 0 1 6 17.5zM4.2 10a1.2 1.2 0 0 1 1.2 1.2v4.6a1.2 1.2 0 0 1-2.4 0v-4.6A1.2 1.2 0 0 1 4.2 10zm15.6 0a1.2 1.2 0 0 1 1.2 1.2v4.6a1.2 1.2 0 0 1-2.4 0v-4.6a1.2 1.2 0 0 1 1.2-1.2zM6 9a6 6 0 0 1 3.1-5l-1-1.7.5-.3 1 1.8a6 6 0 0 1 4.8 0l1-1.8.5.3-1 1.7A6 6 0 0 1 18 9zm3.5-2.5a.7.7 0 1 0 0 1.4.7.7 0 0 0 0-1.4zm5 0a.7.7 0 1 0 0 1.4.7.7 0 0 0 0-1.4z" />
    </svg>
  );
}

function IconoLinux({ tam }: { tam: number }) {
  return (
    <svg width={tam} height={tam} viewBox="0 0 24 24" fill="currentColor" aria-hidden>
      <path d="M12 2c-2.2 0-3.6 1.9-3.6 4.4 0 1.4.3 2.3-.6 3.7-1.3 2-2.9 4-2.9 6.6 0 .6.1 1.1.3 1.6-.8.3-1.6.8-1.6 1.6 0 1.2 1.9 1.2 3.6 1.9.7.3 1.4.4 2 .1.6.2 1.8.3 2.8.3s2.2-.1 2.8-.3c.6.3 1.3.2 2-.1 1.7-.7 3.6-.7 3.6-1.9 0-.8-.8-1.3-1.6-1.6.2-.5.3-1 .3-1.6 0-2.6-1.6-4.6-2.9-6.6-.9-1.4-.6-2.3-.6-3.7C15.6 3.9 14.2 2 12 2zm-1.5 3.5c.5 0 .8.6.8 1.2s-.3 1.1-.8 1.1-.8-.5-.8-1.1.4-1.2.8-1.2zm3 0c.5 0 .8.6.8 1.2s-.3 1.1-.8 1.1-.8-.5-.8-1.1.3-1.2.8-1.2zM12 8.3c.8 0 2 .6 2 1s-1.2 1.1-2 1.1-2-.7-2-1.1 1.2-1 2-1zm-2.6 3.4c.8.6 1.7 1 2.6 1s1.8-.4 2.6-1c.9 1.3 1.6 2.8 1.6 4.5 0 2.3-2 3-4.2 3s-4.2-.7-4.2-3c0-1.7.7-3.2 1.6-4.5z" />
    </svg>
  );
}

/** The record's platforms as icons, named together for screen readers. */
export function IconosPlataforma({ plataformas, tam = 18 }: { plataformas: readonly string[]; tam?: number }) {
  const macs = plataformas.filter((p) => p.startsWith("macos"));
  const nombres = plataformas.map(nombrePlataforma).join(", ");
  return (
    <span className="plataformas" role="img" aria-label={nombres} title={nombres}>
      {plataformas.includes("windows") && <IconoWindows tam={tam} />}
      {macs.length > 0 && (
        <span title={macs.map(nombrePlataforma).join(" · ")}>
          <IconoApple tam={tam} />
        </span>
      )}
      {plataformas.includes("android") && <IconoAndroid tam={tam} />}
      {plataformas.includes("web") && <Globe size={tam} aria-hidden />}
      {plataformas.includes("linux-x64") && <IconoLinux tam={tam} />}
    </span>
  );
}
