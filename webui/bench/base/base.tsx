// The baseline of the page benchmark: React drawing one line, nothing else.
import { createRoot } from "react-dom/client";

createRoot(document.getElementById("root")!).render(<p>Velquora</p>);
