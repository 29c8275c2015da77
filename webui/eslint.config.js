import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The page's folders from the bottom up: a folder imports only from the layers below it. Every other
// folder is an area (juegos, ajustes, overlay, comunidad, ...): it may use all of these but not another area,
// and only the frame (marco) and the start-up files put areas together.
const CAPAS = ["nucleo", "textos", "ui", "cuenta"];

// A large area is cut into sub-areas, one folder each. A sub-area imports only its area's shared folder
// (`comun/`), the area's wiring files named here, and the page's lower layers; `comun/` only the layers. A sub-area
// that shows another's screen inside its own says so here, with the reason; these edges must not form a cycle.
const SUBAREAS = {
  juegos: {
    // servicios builds each store once for the window; vistaJuegos holds what the frame keeps for the pages.
    cableado: ["servicios", "vistaJuegos"],
    componen: {
      tienda: { ficha: "the store opens a title's page in place" },
      biblioteca: {
        ficha: "the selected title's page tab is the title's page",
        actualizaciones: "the selected title shows its jam panel",
        descargas: "the title's menu opens the uninstall and properties dialogs",
      },
      ficha: { actualizaciones: "a jam's page shows its jam panel" },
      celular: { actualizaciones: "a phone request for a jam installs the jam version the updates store picks" },
    },
  },
  comunidad: {
    // servicios builds each store once for the window.
    cableado: ["servicios"],
    componen: {
      chat: {
        grupos: "the chat strip shows the group windows",
        amigos: "a chat window opens its friend's menu",
        llamadas: "a chat window's header holds the call and share buttons",
      },
      grupos: { llamadas: "a group window's header holds the call and share buttons" },
      perfil: { amigos: "a profile draws the friends area's presence line and opens its report dialog" },
    },
  },
};

function sinCiclos(componen, area) {
  const visto = new Map();
  const visitar = (nodo, camino) => {
    if (visto.get(nodo) === "abierto")
      throw new Error(`${area}: sub-areas import in a cycle: ${[...camino, nodo].join(" -> ")}`);
    if (visto.get(nodo) === "cerrado") return;
    visto.set(nodo, "abierto");
    for (const otro of Object.keys(componen[nodo] ?? {})) visitar(otro, [...camino, nodo]);
    visto.set(nodo, "cerrado");
  };
  for (const nodo of Object.keys(componen)) visitar(nodo, []);
}

// `permitidas` are what may follow the leading "../" of a specifier; anything else leaving the folder is refused.
const soloDesde = (permitidas, mensaje) => ({
  "no-restricted-imports": [
    "error",
    {
      patterns: [
        {
          regex: permitidas.length ? `^\\.\\./(?!(${permitidas.join("|")}))` : "^\\.\\./",
          message: mensaje,
        },
      ],
    },
  ],
});

const capas = (lista, arriba) => lista.map((c) => `${arriba}${c}/`);

const reglasDeSubareas = Object.entries(SUBAREAS).flatMap(([area, { cableado, componen }]) => {
  sinCiclos(componen, area);
  const base = [...capas(CAPAS, "\\.\\./"), "comun/", ...cableado.map((c) => `${c}$`)];
  return [
    {
      files: [`src/${area}/*/**/*.{ts,tsx}`],
      rules: soloDesde(
        base,
        `A sub-area of ${area} imports only from ${area}/comun, ${cableado.join(", ")} and ${CAPAS.join(", ")}.`,
      ),
    },
    ...Object.entries(componen).map(([sub, usa]) => ({
      files: [`src/${area}/${sub}/**/*.{ts,tsx}`],
      rules: soloDesde(
        [...base, ...Object.keys(usa).map((u) => `${u}/`)],
        `${area}/${sub} imports only from ${area}/comun, ${cableado.join(", ")}, ${CAPAS.join(", ")} and the sub-areas declared for it: ${Object.keys(usa).join(", ")}.`,
      ),
    })),
    {
      files: [`src/${area}/comun/**/*.{ts,tsx}`],
      rules: soloDesde(capas(CAPAS, "\\.\\./"), `${area}/comun imports only from ${CAPAS.join(", ")}.`),
    },
  ];
});

const direccionDeImports = [
  {
    files: ["src/*/**/*.{ts,tsx}"],
    rules: soloDesde(capas(CAPAS, ""), `An area imports only from ${CAPAS.join(", ")}; areas meet in marco.`),
  },
  ...reglasDeSubareas,
  ...CAPAS.map((capa, i) => ({
    files: [`src/${capa}/**/*.{ts,tsx}`],
    rules: soloDesde(
      capas(CAPAS.slice(0, i), ""),
      `${capa} imports only from the layers below it: ${CAPAS.slice(0, i).join(", ") || "none"}.`,
    ),
  })),
  {
    files: ["src/marco/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": "off" },
  },
];

// A failure's text is only shown: code decides by its kind (`claseError`), never by searching, matching or
// comparing `textoError(...)` or an error's `message`.
const BUSCAR = "/^(includes|startsWith|endsWith|match|matchAll|indexOf|lastIndexOf|search|localeCompare)$/";
const POR_CLASE = "Decide by the failure's kind (claseError), not by its text.";
// Each place the text may stand, as an attribute path from the deciding node.
const textoDeError = (camino) => [`[${camino}.callee.name='textoError']`, `[${camino}.property.name='message']`];
const decidirPorClase = [
  ...textoDeError("callee.object").map((t) => `CallExpression[callee.property.name=${BUSCAR}]${t}`),
  ...textoDeError("arguments.0").map((t) => `CallExpression[callee.property.name='test']${t}`),
  ...["left", "right"].flatMap((lado) => textoDeError(lado).map((t) => `BinaryExpression[operator=/^[!=]==?$/]${t}`)),
  ...textoDeError("discriminant").map((t) => `SwitchStatement${t}`),
].map((selector) => ({ selector, message: POR_CLASE }));

// Texts come from the string tables (src/textos and each area's own): a literal Spanish/English pair in the
// code is refused.
const LITERAL = "/^(Literal|TemplateLiteral)$/";
const textosEnTablas = {
  files: ["src/**/*.{ts,tsx}"],
  ignores: ["src/textos/**"],
  rules: {
    "no-restricted-syntax": [
      "error",
      {
        selector: `CallExpression[callee.name=/^(elegir|elegirTexto|x|rechazo)$/][arguments.0.type=${LITERAL}][arguments.1.type=${LITERAL}]`,
        message: "A Spanish/English pair belongs in the area's string table.",
      },
      {
        selector: `CallExpression[callee.property.name=/^(elegir|elegirTexto)$/][arguments.0.type=${LITERAL}][arguments.1.type=${LITERAL}]`,
        message: "A Spanish/English pair belongs in the area's string table.",
      },
      {
        selector: `ConditionalExpression[test.name=/^(ingles|en)$/][consequent.type=${LITERAL}][alternate.type=${LITERAL}]`,
        message: "A Spanish/English pair belongs in the area's string table.",
      },
      ...decidirPorClase,
    ],
  },
};

// The shell's engine is Chromium 102: calls newer than it throw there, though every test browser has them.
const motorDelShell = {
  files: ["src/**/*.{ts,tsx}"],
  rules: {
    "no-restricted-properties": [
      "error",
      ...["timeout", "any"].map((property) => ({
        object: "AbortSignal",
        property,
        message: "Newer than the shell's engine: use senalConPlazo (nucleo/plazo).",
      })),
    ],
  },
};

export default tseslint.config(
  { ignores: ["dist", "test-results", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  ...direccionDeImports,
  textosEnTablas,
  motorDelShell,
  {
    files: ["**/*.{js,mjs}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  prettier,
);
