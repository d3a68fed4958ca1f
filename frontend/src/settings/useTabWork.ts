// What the tabs start or hold that must outlive a switch to another tab: a
// connection test or a model pull under way and its result, the half-typed
// texts of the add fields, the expanded run. The panel keeps it; it lasts
// until the panel closes (replies after that are dropped with the panel).
import { useState } from "react";
import { ollamaPull } from "../api/ollama";
import { testProviderConnection } from "../api/providers";
import type { AppSettings } from "../api/wire";
import { errorText } from "../bridge";
import { asText } from "../lib/text";
import { useUpdateCheck } from "./UpdateControls";

export type TestResult = { ok: boolean; message: string } | null;
export type PullMessage = { ok: boolean; text: string } | null;

/** "Test connection": the testing flag and the last result. */
function useConnectionTest() {
  const [result, setResult] = useState<TestResult>(null);
  const [testing, setTesting] = useState(false);
  const run = async (s: AppSettings) => {
    setResult(null);
    setTesting(true);
    try {
      setResult({ ok: true, message: asText(await testProviderConnection(s.provider, s.model, s.ollamaBaseUrl)) });
    } catch (e) {
      setResult({ ok: false, message: errorText(e) });
    } finally {
      setTesting(false);
    }
  };
  return { result, setResult, testing, run };
}

/** "Pull model": the pulling flag, its last message, and a count of pulls that went through. */
function usePull() {
  const [pulling, setPulling] = useState(false);
  const [message, setMessage] = useState<PullMessage>(null);
  const [pulled, setPulled] = useState(0);
  const pull = async (s: AppSettings) => {
    setMessage(null);
    setPulling(true);
    try {
      setMessage({ ok: true, text: asText(await ollamaPull(s.model, s.ollamaBaseUrl)) });
      setPulled((n) => n + 1);
    } catch (e) {
      setMessage({ ok: false, text: errorText(e) });
    } finally {
      setPulling(false);
    }
  };
  return { pulling, message, pulled, pull };
}

export function useTabWork() {
  const [overrideDraft, setOverrideDraft] = useState("");
  const [pathDraft, setPathDraft] = useState("");
  const [expandedRun, setExpandedRun] = useState<number | null>(null);
  return {
    test: useConnectionTest(),
    pull: usePull(),
    update: useUpdateCheck(),
    overrideDraft: { text: overrideDraft, setText: setOverrideDraft },
    pathDraft: { text: pathDraft, setText: setPathDraft },
    expandedRun: { id: expandedRun, set: setExpandedRun },
  };
}

export type TabWork = ReturnType<typeof useTabWork>;
export type Draft = TabWork["overrideDraft"];
