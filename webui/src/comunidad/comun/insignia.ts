/** A badge's number: "99+" above 99. */
export const insignia = (n: number) => (n > 99 ? "99+" : String(n));
