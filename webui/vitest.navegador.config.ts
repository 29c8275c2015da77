import { defineConfig } from "vitest/config";

// Component and flow tests of the built page in Debian's Chromium.
export default defineConfig({
  test: {
    include: ["tests/navegador/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/navegador/construir.ts"],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
