import { useState } from "react";
import { Download } from "lucide-react";
import { checkForUpdates, installUpdate } from "../api/updates";
import type { UpdateInfo } from "../api/wire";
import { Button } from "../components/Button";
import { errorText } from "../bridge";
import { Spinner } from "./ui";

export type UpdateState = "idle" | "checking" | "available" | "up-to-date" | "installing" | "installed" | "error";

/**
 * The update check as a state machine. A successful install is "installed": the new version
 * starts the next time the application starts (the running one goes on until then).
 */
export function useUpdateCheck() {
  const [state, setState] = useState<UpdateState>("idle");
  const [offer, setOffer] = useState<{ version: string; body: string | null } | null>(null);
  const [error, setError] = useState("");

  const check = async () => {
    setState("checking");
    setError("");
    setOffer(null);
    try {
      // Read field by field: a reply of another shape counts as no update.
      const r = (await checkForUpdates()) as Partial<UpdateInfo> | null;
      if (r && r.available === true && typeof r.version === "string" && r.version !== "") {
        setOffer({ version: r.version, body: typeof r.body === "string" && r.body !== "" ? r.body : null });
        setState("available");
      } else setState("up-to-date");
    } catch (e) {
      setError(errorText(e) || "Update check failed");
      setState("error");
    }
  };

  const install = async () => {
    setState("installing");
    try {
      await installUpdate();
      setState("installed");
    } catch (e) {
      setError(errorText(e) || "Install failed");
      setState("error");
    }
  };

  return { state, offer, error, check, install };
}

export function UpdateControls({ u }: { u: ReturnType<typeof useUpdateCheck> }) {
  // Once installed, checking again would only offer the same version: the running one is older.
  const busy = u.state === "checking" || u.state === "installing" || u.state === "installed";
  const line =
    u.state === "up-to-date"
      ? "Up to date"
      : u.state === "available" && u.offer
        ? `Update available: v${u.offer.version}${u.offer.body ? ` — ${u.offer.body}` : ""}`
        : u.state === "installing"
          ? "Downloading and installing…"
          : u.state === "installed" && u.offer
            ? `v${u.offer.version} is installed and starts the next time quillARK starts.`
            : u.state === "error"
            ? u.error
            : "";
  return (
    <div className="space-y-1.5">
      <div className="flex flex-wrap gap-1.5">
        <Button size="sm" disabled={busy} onClick={() => void u.check()}>
          {u.state === "checking" ? <Spinner /> : <Download className="h-3.5 w-3.5" aria-hidden />} Check for updates
        </Button>
        {u.state === "available" && u.offer && (
          <Button size="sm" variant="primary" onClick={() => void u.install()}>
            <Download className="h-3.5 w-3.5" aria-hidden /> {`Install v${u.offer.version}`}
          </Button>
        )}
      </div>
      {line && (
        <p
          data-testid="update-state"
          className={`whitespace-pre-wrap break-words text-[11px] ${u.state === "error" ? "text-red-300" : "text-white/60"}`}
        >
          {line}
        </p>
      )}
    </div>
  );
}
