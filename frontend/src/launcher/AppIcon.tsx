// The rocking application icon with its glow, shared by the start-up screen and the working row.
export const ICON_URL = `${import.meta.env.BASE_URL}icon.png`;

export function AppIcon({ size }: { size: number }) {
  return (
    <span className="relative inline-flex shrink-0" style={{ width: size, height: size }}>
      <span className="absolute -inset-1 animate-pulse rounded-full bg-gradient-to-br from-orange-500/60 to-sky-500/60 blur-md" />
      <img src={ICON_URL} alt="" width={size} height={size} className="relative animate-gentleRotate rounded-lg" />
    </span>
  );
}
