import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/rajdhani/500.css";
import "@fontsource/rajdhani/600.css";
import "@fontsource/rajdhani/700.css";
import "./estilos/base.css";
import { arranqueUi } from "./arranqueUi";

arranqueUi(document.getElementById("root")!);
