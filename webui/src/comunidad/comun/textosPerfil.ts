// The player profile dialog's texts.
import type { TablaTextos } from "../../textos/app";

const es = {
  profile: "Perfil",
};

const en: TablaTextos<keyof typeof es> = {
  profile: "Profile",
};

export const textosPerfil = { es, en };
