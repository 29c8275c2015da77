import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The shell's engine is Chromium 102 (Qt WebEngine 6.4).
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    target: "chrome102",
    cssTarget: "chrome102",
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    include: ["tests/unit/**/*.test.ts", "tests/unit/**/*.test.tsx"],
    environment: "happy-dom",
  },
});
