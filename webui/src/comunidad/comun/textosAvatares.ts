// The profile picture dialog's texts: gallery, own picture, crop step, unlock announcements.
import type { TablaTextos } from "../../textos/app";

const es = {
  title: "Foto de perfil",
};

const en: TablaTextos<keyof typeof es> = {
  title: "Profile picture",
};

export const textosAvatares = { es, en };
