import { Loader2 } from "lucide-react";

/** The page's small busy spinner. */
export function Spinner({ className = "h-3.5 w-3.5" }: { className?: string }) {
  return <Loader2 className={`${className} animate-spin`} aria-hidden data-testid="spinner" />;
}
