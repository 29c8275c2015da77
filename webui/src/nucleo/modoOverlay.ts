// The same page runs in the in-game overlay window, loaded with "#overlay".

export function esHashOverlay(hash: string): boolean {
  return hash === "#overlay";
}

/** Taken once when the script loads; it never changes. */
export const modoOverlay: boolean = typeof location !== "undefined" && esHashOverlay(location.hash);
