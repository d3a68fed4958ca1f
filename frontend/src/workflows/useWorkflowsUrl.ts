import { useState } from "react";
import { app } from "../bridge";
import { useOnce } from "../hooks/useOnce";

/** The workflow web page's address set at build time; "" while unknown or when none is set. */
export function useWorkflowsUrl(): string {
  const [url, setUrl] = useState("");
  useOnce(() => {
    app.workflowsUrl().then(
      (u) => setUrl(typeof u === "string" ? u : ""),
      () => setUrl(""),
    );
  });
  return url;
}
