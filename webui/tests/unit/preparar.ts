// The test files share one environment per worker (making a fresh one for each file took most of the run): each
// file starts as a page load would, from fresh modules, the real globals, empty storage and an empty body.
import { vi } from "vitest";

vi.unstubAllGlobals();
vi.unstubAllEnvs();
vi.resetModules();
if (typeof document !== "undefined") {
  localStorage.clear();
  sessionStorage.clear();
  document.body.replaceChildren();
}
