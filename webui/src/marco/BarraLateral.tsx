import { Gamepad2, Settings, ShieldCheck, Store, Users, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import type { SesionUsuario } from "../cuenta/fuenteSesion";
import { SaldoMonedas } from "../cuenta/SaldoMonedas";
import { navegacion, usarLugar, type Seccion } from "../nucleo/navegacion";
import { puenteNativo } from "../nucleo/puente";
import type { ClaveTextoApp } from "../textos/app";
import { usarTextos } from "../textos/idioma";
import { FotoUsuario } from "../ui/FotoUsuario";
import { Marca } from "../ui/Marca";

const ITEMS: { seccion: Seccion; texto: ClaveTextoApp; Icono: LucideIcon }[] = [
  { seccion: "tienda", texto: "store", Icono: Store },
  { seccion: "biblioteca", texto: "library", Icono: Gamepad2 },
  { seccion: "comunidad", texto: "community", Icono: Users },
  { seccion: "ajustes", texto: "settings", Icono: Settings },
];
const ITEM_REVISION = { seccion: "revision" as const, texto: "review" as const, Icono: ShieldCheck };

const usarVersionApp = function useVersionApp(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let vigente = true;
    puenteNativo.versionApp().then(
      (v) => vigente && setVersion(v),
      () => {},
    );
    return () => {
      vigente = false;
    };
  }, []);
  return version;
};

export function BarraLateral({ sesion }: { sesion: SesionUsuario }) {
  const t = usarTextos();
  const lugar = usarLugar();
  const version = usarVersionApp();
  const usuario = sesion.user;
  const items = usuario.role === "admin" ? [...ITEMS, ITEM_REVISION] : ITEMS;
  return (
    <nav className="sidebar">
      <Marca />
      <div className="sidebar-items">
        {items.map(({ seccion, texto, Icono }) => (
          <button
            key={seccion}
            type="button"
            className={`sidebar-item${lugar.v === seccion ? " activo" : ""}`}
            aria-current={lugar.v === seccion ? "page" : undefined}
            onClick={() => navegacion.seccion(seccion)}
          >
            <Icono size={20} aria-hidden />
            <span>{t[texto]}</span>
          </button>
        ))}
      </div>
      <div className="sidebar-relleno" />
      <SaldoMonedas usuarioId={usuario.id} />
      <div className="usuario">
        <FotoUsuario foto={usuario.avatar} />
        <button type="button" className="usuario-datos" title={t.account} onClick={() => navegacion.seccion("ajustes")}>
          <span className="usuario-nombre">{usuario.username || "Velquora_User"}</span>
          <span className="usuario-estado">
            <span className="punto" aria-hidden />
            {t.connected}
            <span className="usuario-nivel">
              {t.level} {usuario.level ?? 1}
            </span>
          </span>
        </button>
      </div>
      {version && <div className="sidebar-version">Velquora Launcher v{version}</div>}
    </nav>
  );
}
