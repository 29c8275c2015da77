import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The page's folders from the bottom up: a folder imports only from the layers below it. Every other
// folder is an area (juegos, overlay, comunidad, ...): it may use all of these but not another area,
// and only the frame (marco) and the start-up files put areas together.
const CAPAS = ["nucleo", "ajustes", "textos", "ui", "cuenta"];

const soloDesde = (permitidas, mensaje) => ({
  "no-restricted-imports": [
    "error",
    {
      patterns: [
        {
          regex: permitidas.length ? `^\\.\\./(?!(${permitidas.join("|")})/)` : "^\\.\\./",
          message: mensaje,
        },
      ],
    },
  ],
});

const direccionDeImports = [
  {
    files: ["src/*/**/*.{ts,tsx}"],
    rules: soloDesde(CAPAS, `An area imports only from ${CAPAS.join(", ")}; areas meet in marco.`),
  },
  ...CAPAS.map((capa, i) => ({
    files: [`src/${capa}/**/*.{ts,tsx}`],
    rules: soloDesde(
      CAPAS.slice(0, i),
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
  {
    files: ["**/*.{js,mjs}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  prettier,
);
