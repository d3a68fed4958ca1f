// One run at a time: a prompt to the agent, a replay, or an application
// launch; its answer or error, the steps it reports while it runs and the
// steps recorded for saving as a workflow.
import { useEffect, useRef, useState } from "react";
import { getRecordedSteps, onAgentStep, sendPrompt } from "../api/agent";
import { openApplication as launchApplication } from "../api/apps";
import type { AgentStep, RecordedStep } from "../api/wire";
import { errorText } from "../bridge";
import { classifyError, type ClassifiedError } from "../lib/errors";
import { asText } from "../lib/text";

export interface RunHooks {
  /** Called as a prompt run or launch starts (the launcher closes its list and resets the field). */
  onStart: (kind: "agent" | "launch") => void;
  /** Called with an agent run's answer, in the same update as the answer itself. */
  onAnswer: (text: string) => void;
}

export function usePromptRun(hooks: RunHooks) {
  const [running, setRunning] = useState(false);
  const [answer, setAnswer] = useState("");
  const [steps, setSteps] = useState<AgentStep[]>([]);
  const [recordedSteps, setRecordedSteps] = useState<RecordedStep[]>([]);
  const [error, setError] = useState<ClassifiedError | null>(null);
  // Read synchronously, so a second Enter before the next render starts nothing.
  const runningRef = useRef(false);
  const lastPrompt = useRef("");

  const startRunning = () => {
    runningRef.current = true;
    setRunning(true);
  };
  const stopRunning = () => {
    runningRef.current = false;
    setRunning(false);
  };

  const openApplication = async (appName: string) => {
    startRunning();
    setAnswer("");
    hooks.onStart("launch");
    try {
      setAnswer(asText(await launchApplication(appName)));
    } catch (e) {
      setAnswer(`Error: ${errorText(e)}`);
    } finally {
      stopRunning();
    }
  };

  const runAgent = async (p: string) => {
    lastPrompt.current = p;
    startRunning();
    setAnswer("");
    setError(null);
    setSteps([]);
    setRecordedSteps([]);
    hooks.onStart("agent");
    try {
      const text = asText(await sendPrompt(p));
      setAnswer(text);
      hooks.onAnswer(text);
      try {
        const rec: unknown = await getRecordedSteps();
        setRecordedSteps(Array.isArray(rec) ? (rec as RecordedStep[]) : []);
      } catch {
        setRecordedSteps([]);
      }
    } catch (e) {
      setError(classifyError(e));
    } finally {
      stopRunning();
    }
  };

  const retry = () => {
    if (lastPrompt.current && !runningRef.current) void runAgent(lastPrompt.current);
  };

  // A workflow's prompt run again from the settings panel: failures show as the answer.
  const replay = async (p: string) => {
    startRunning();
    setAnswer("");
    // An error card of an earlier run would stand under the fresh answer as if it were its own.
    setError(null);
    setSteps([]);
    setRecordedSteps([]);
    try {
      setAnswer(asText(await sendPrompt(p)));
      try {
        const rec: unknown = await getRecordedSteps();
        if (Array.isArray(rec)) setRecordedSteps(rec as RecordedStep[]);
      } catch {
        // Leaves the recorded steps empty.
      }
    } catch (e) {
      setAnswer(`Error: ${errorText(e)}`);
    } finally {
      stopRunning();
    }
  };

  /** Clears what the last run left on screen. */
  const clear = () => {
    setAnswer("");
    setError(null);
    setSteps([]);
    setRecordedSteps([]);
  };

  // Payloads come from outside the page: anything but an object is dropped.
  useEffect(
    () =>
      onAgentStep((s) => {
        if (s && typeof s === "object" && s.kind !== "final") setSteps((list) => [...list, s]);
      }),
    [],
  );

  return {
    running,
    answer,
    steps,
    recordedSteps,
    error,
    setAnswer,
    setError,
    isRunning: () => runningRef.current,
    openApplication,
    runAgent,
    retry,
    replay,
    clear,
  };
}
