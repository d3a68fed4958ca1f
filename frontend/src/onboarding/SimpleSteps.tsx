import type { ReactNode } from "react";
import { CheckCircle2, Sparkles } from "lucide-react";
import { forPlatform } from "../lib/platformWords";

export function StepTitle({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <div className="mb-2 flex items-center gap-2.5">
      <span className="flex h-8 w-8 items-center justify-center rounded-xl bg-white/10">{icon}</span>
      <h2 className="text-base font-semibold">{children}</h2>
    </div>
  );
}

export function WelcomeStep() {
  return (
    <div className="space-y-2 text-sm leading-relaxed text-white/70">
      <StepTitle icon={<Sparkles className="h-4 w-4 text-orange-400" aria-hidden />}>Welcome to quillARK</StepTitle>
      <p>
        {forPlatform(
          "quillARK is an AI-powered launcher for macOS. Ask in natural language to control apps, files, and system functions — quillARK figures out the right tools and runs them for you.",
        )}
      </p>
      <p>Let’s connect an AI provider so you can start automating. It only takes a moment.</p>
    </div>
  );
}

export function ReadyStep() {
  const example = "font-medium text-white/95";
  return (
    <div className="space-y-2 text-sm leading-relaxed text-white/70">
      <StepTitle icon={<CheckCircle2 className="h-4 w-4 text-emerald-400" aria-hidden />}>You’re all set</StepTitle>
      <p>
        Your provider is connected and ready. Type a request like <span className={example}>“take a screenshot”</span> or{" "}
        <span className={example}>“what’s my battery level”</span> to get started.
      </p>
      <p>You can change providers, models, and permissions anytime in Settings.</p>
    </div>
  );
}
