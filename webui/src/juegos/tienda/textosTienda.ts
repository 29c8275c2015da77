// The store page's string table, over the games area's shared one.
import type { TablaTextos } from "../../textos/app";
import type { TablaIdiomas } from "../../textos/idioma";
import { conComunes, type ClaveTextoJuegos } from "../comun/textosJuegos";

const es = {
  storeLoadFailed: "No se pudo cargar la tienda.",
  phone: "Teléfono",
  allSoftware: "Todo el software",
  allGames: "Todos los juegos",
  searchSoftware: "Buscar programas…",
  searchGames: "Buscar juegos…",
  compatibleMySystem: "Compatible con mi sistema",
  platform: "Plataforma",
  allPrices: "Todos",
  paid: "Pago",
  collection: "Colección",
  allCategories: "Todas",
  age: "Edad",
  anyAge: "Cualquier edad",
  allAges: "ATP",
  upYears: "Hasta {n} años",
  newest: "Novedades",
  mostPopular: "Más populares",
  clearFilters: "Limpiar filtros",
  hiddenByParental: "{n} juegos ocultos por el control parental",
  noSoftwarePublished: "Todavía no hay programas publicados.",
  noGamesPublished: "Todavía no hay juegos publicados.",
};

export type ClaveTextoTienda = ClaveTextoJuegos | keyof typeof es;

const en: TablaTextos<keyof typeof es> = {
  storeLoadFailed: "The store could not be loaded.",
  phone: "Phone",
  allSoftware: "All software",
  allGames: "All games",
  searchSoftware: "Search software…",
  searchGames: "Search games…",
  compatibleMySystem: "Compatible with my system",
  platform: "Platform",
  allPrices: "All",
  paid: "Paid",
  collection: "Collection",
  allCategories: "All",
  age: "Age",
  anyAge: "Any age",
  allAges: "All ages",
  upYears: "Up to {n} years",
  newest: "Newest",
  mostPopular: "Most popular",
  clearFilters: "Clear filters",
  hiddenByParental: "{n} games hidden by parental control",
  noSoftwarePublished: "No software has been published yet.",
  noGamesPublished: "No games have been published yet.",
};

export const textosTienda: TablaIdiomas<ClaveTextoTienda> = conComunes({ es, en });
