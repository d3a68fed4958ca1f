// The overlays that LauncherWindow opens and closes. Each later view registers
// its component here; an empty slot draws nothing when its flag is set.
import type { ComponentType } from "react";
import { TestCommandsLibrary } from "./components/TestCommandsLibrary";
import { WorkflowsView } from "./components/WorkflowsView";
import { OnboardingWizard } from "./onboarding";
import { SettingsPanel } from "./settings/SettingsPanel";

export interface SettingsPanelProps {
  onClose: () => void;
  onReplay: (prompt: string) => void;
}
export interface OnboardingWizardProps {
  onComplete: () => void;
  onSkip: () => void;
}
export interface WorkflowsViewProps {
  onClose: () => void;
}
export interface TestCommandsLibraryProps {
  onClose: () => void;
  onCommandClick: (text: string) => void;
}

export const overlays: {
  SettingsPanel: ComponentType<SettingsPanelProps> | null;
  OnboardingWizard: ComponentType<OnboardingWizardProps> | null;
  WorkflowsView: ComponentType<WorkflowsViewProps> | null;
  TestCommandsLibrary: ComponentType<TestCommandsLibraryProps> | null;
} = {
  SettingsPanel,
  OnboardingWizard,
  WorkflowsView,
  TestCommandsLibrary,
};
