// One run at a time: a prompt to the agent, a replay, or an application
// launch; its answer or error, the steps it reports while it runs and the
// steps recorded for saving as a workflow.
import { useEffect, useRef, useState } from "react";
import { getRecordedSteps, onAgentStep, sendPrompt } from "../api/agent";
import { openApplication as launchApplication } from "../api/apps";
import type { AgentStep, RecordedStep } from "../api/wire";
import { errorText } from "../bridge";
import { classifyError, type ClassifiedError } from "./errors";
import { asText } from "../lib/text";

/** What a prompt run or launch tells its caller (a replay tells nothing). */
export interface RunHooks {
  /** Called as a prompt run or launch starts (the launcher closes its list and resets the field). */
  onStart: (kind: "agent" | "launch") => void;
  /** Called with an agent run's answer, in the same update as the answer itself. */
  onAnswer: (text: string) => void;
}

// The recorded steps of the run that just ended; none when they cannot be read.
async function readRecordedSteps(): Promise<RecordedStep[]> {
  try {
    const rec: unknown = await getRecordedSteps();
    return Array.isArray(rec) ? (rec as RecordedStep[]) : [];
  } catch {
    return [];
  }
}

export function usePromptRun() {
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

  // The answer of a local command or a launch: no tool call of the agent made
  // it, so the steps recorded for the answer before are not offered with it.
  const showLocalAnswer = (text: string) => {
    setAnswer(text);
    setRecordedSteps([]);
  };

  const openApplication = async (appName: string, hooks: RunHooks) => {
    startRunning();
    showLocalAnswer("");
    hooks.onStart("launch");
    try {
      showLocalAnswer(asText(await launchApplication(appName)));
    } catch (e) {
      showLocalAnswer(`Error: ${errorText(e)}`);
    } finally {
      stopRunning();
    }
  };

  // One path for both kinds of prompt run. With hooks it is the user's run:
  // remembered for a retry, told to the hooks, a failure classified. Without,
  // a prompt run again from the settings panel: a failure shows as the answer.
  const sendAndShow = async (p: string, hooks?: RunHooks) => {
    startRunning();
    setAnswer("");
    setSteps([]);
    setRecordedSteps([]);
    // An error card of an earlier run would stand under the fresh answer as if it were its own.
    setError(null);
    if (hooks) {
      lastPrompt.current = p;
      hooks.onStart("agent");
    }
    try {
      const text = asText(await sendPrompt(p));
      setAnswer(text);
      hooks?.onAnswer(text);
      setRecordedSteps(await readRecordedSteps());
    } catch (e) {
      if (hooks) setError(classifyError(e));
      else setAnswer(`Error: ${errorText(e)}`);
    } finally {
      stopRunning();
    }
  };

  const runAgent = (p: string, hooks: RunHooks) => sendAndShow(p, hooks);
  const replay = (p: string) => sendAndShow(p);

  const retry = (hooks: RunHooks) => {
    if (lastPrompt.current && !runningRef.current) void runAgent(lastPrompt.current, hooks);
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
    showLocalAnswer,
    setError,
    isRunning: () => runningRef.current,
    openApplication,
    runAgent,
    retry,
    replay,
    clear,
  };
}
