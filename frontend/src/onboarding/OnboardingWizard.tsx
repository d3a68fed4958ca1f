import { ArrowLeft, ArrowRight, X } from "lucide-react";
import { Button } from "../components/Button";
import { Spinner } from "../components/Spinner";
import { usePermissionStatus } from "./usePermissionStatus";
import { PermissionsStep } from "./PermissionsStep";
import { ProviderStep } from "./ProviderStep";
import { ReadyStep, WelcomeStep } from "./SimpleSteps";
import { STEPS, useOnboarding } from "./useOnboarding";

function StepDots({ current }: { current: number }) {
  return (
    <div className="flex items-center gap-1.5" data-testid="step-dots">
      {STEPS.map((name, i) => {
        const state = i === current ? "current" : i < current ? "done" : "todo";
        const look = state === "current" ? "w-6 bg-sky-500" : state === "done" ? "w-2 bg-emerald-500" : "w-2 bg-white/20";
        return <span key={name} data-state={state} className={`h-2 rounded-full transition-all ${look}`} />;
      })}
    </div>
  );
}

export interface OnboardingWizardProps {
  onComplete: () => void;
  onSkip: () => void;
}

/** First-run setup: welcome, provider (with a live test), permissions, ready. */
export function OnboardingWizard({ onComplete, onSkip }: OnboardingWizardProps) {
  const w = useOnboarding();
  const name = w.stepName;
  // Mounted for the wizard's whole life: focus refreshes go on, the poll runs only on its step.
  const permissions = usePermissionStatus(name === "permissions");
  const primary =
    name === "ready" ? (
      <Button variant="primary" onClick={onComplete} disabled={w.testing}>
        Get started
      </Button>
    ) : name === "provider" ? (
      <Button variant="primary" onClick={() => void w.testAndContinue()} disabled={w.testing}>
        {w.testing ? (
          <>
            <Spinner /> Testing…
          </>
        ) : (
          <>
            Test &amp; continue <ArrowRight className="h-3.5 w-3.5" aria-hidden />
          </>
        )}
      </Button>
    ) : (
      <Button variant="primary" onClick={w.next} disabled={w.testing}>
        Continue <ArrowRight className="h-3.5 w-3.5" aria-hidden />
      </Button>
    );

  return (
    <section
      aria-label="Setup"
      data-testid="onboarding"
      data-step={name}
      // Limited by the window, the step's body scrolls between the dots and the buttons.
      className="mx-3 mb-3 mt-1 flex min-h-0 flex-col rounded-2xl border border-white/10 bg-neutral-950/90 text-white"
    >
      <div className="flex shrink-0 items-center justify-between px-4 pt-3">
        <StepDots current={w.step} />
        <Button variant="ghost" size="sm" title="Skip setup" onClick={onSkip}>
          Skip <X className="h-3.5 w-3.5" aria-hidden />
        </Button>
      </div>
      <div className="min-h-0 overflow-y-auto px-5 py-3" data-testid="onboarding-body">
        {name === "welcome" && <WelcomeStep />}
        {name === "provider" && <ProviderStep w={w} />}
        {name === "permissions" && <PermissionsStep permissions={permissions} />}
        {name === "ready" && <ReadyStep />}
      </div>
      <div className="flex shrink-0 items-center justify-between border-t border-white/10 px-4 py-2.5">
        <Button variant="ghost" size="sm" onClick={w.back} disabled={w.step === 0 || w.testing}>
          <ArrowLeft className="h-3.5 w-3.5" aria-hidden /> Back
        </Button>
        {primary}
      </div>
    </section>
  );
}
