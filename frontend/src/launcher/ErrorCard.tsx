import { TriangleAlert } from "lucide-react";
import type { ClassifiedError } from "./errors";
import { Button } from "../components/Button";

export function ErrorCard({
  error,
  running,
  onOpenSettings,
  onRetry,
  onDismiss,
}: {
  error: ClassifiedError;
  running: boolean;
  onOpenSettings: () => void;
  onRetry: () => void;
  onDismiss: () => void;
}) {
  return (
    <div className="mx-4 my-2 rounded-xl border border-red-500/40 bg-red-500/10 p-3" role="alert">
      <p className="flex items-start gap-2 text-sm text-red-200">
        <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0 text-red-400" aria-hidden />
        <span>{error.message}</span>
      </p>
      <div className="mt-2 flex flex-wrap gap-2">
        {error.category === "provider" && (
          <Button size="sm" onClick={onOpenSettings}>
            Open Settings
          </Button>
        )}
        {error.category === "budget" && (
          <Button size="sm" onClick={onOpenSettings}>
            Raise limit in Settings
          </Button>
        )}
        {(error.category === "tool" || error.category === "unknown") && (
          <Button size="sm" onClick={onRetry} disabled={running}>
            Retry
          </Button>
        )}
        <Button size="sm" variant="ghost" onClick={onDismiss}>
          Dismiss
        </Button>
      </div>
    </div>
  );
}
