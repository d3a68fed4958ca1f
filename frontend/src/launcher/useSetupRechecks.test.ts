import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ONBOARDING_KEY } from "./useOverlays";
import { useSetupRechecks, type SetupState } from "./useSetupRechecks";

type Facts = Omit<SetupState, "setShowOnboarding" | "refreshProvider" | "recheckReadiness">;
const idle: Facts = {
  loading: false,
  configured: true,
  showSettings: false,
  showOnboarding: false,
  mcpLoading: false,
  providerFailed: false,
  error: null,
};

function setup(first: Partial<Facts> = {}) {
  const calls = { setShowOnboarding: vi.fn(), refreshProvider: vi.fn(async () => {}), recheckReadiness: vi.fn() };
  const { rerender } = renderHook((f: Facts) => useSetupRechecks({ ...f, ...calls }), {
    initialProps: { ...idle, ...first },
  });
  return { calls, to: (f: Partial<Facts>) => rerender({ ...idle, ...f }) };
}

afterEach(() => localStorage.clear());

describe("useSetupRechecks", () => {
  it.each([
    { name: "no provider, wizard never finished", stored: null, first: { configured: false }, opens: true },
    { name: "no provider, wizard finished", stored: "true", first: { configured: false }, opens: false },
    { name: "a provider", stored: null, first: {}, opens: false },
    { name: "no provider, still checking", stored: null, first: { configured: false, loading: true }, opens: false },
  ])("opens the wizard by itself: $name", ({ stored, first, opens }) => {
    if (stored !== null) localStorage.setItem(ONBOARDING_KEY, stored);
    const { calls } = setup(first);
    expect(calls.setShowOnboarding.mock.calls.length > 0).toBe(opens);
  });

  it.each([
    { name: "the settings close", open: { showSettings: true }, provider: 1, readiness: 1 },
    { name: "the wizard closes", open: { showOnboarding: true }, provider: 0, readiness: 1 },
    { name: "the settings close during start-up", open: { showSettings: true, mcpLoading: true }, provider: 1, readiness: 0 },
  ])("checks again when $name", ({ open, provider, readiness }) => {
    const { calls, to } = setup();
    to(open);
    expect(calls.refreshProvider).not.toHaveBeenCalled();
    expect(calls.recheckReadiness).not.toHaveBeenCalled();
    to({ mcpLoading: open.mcpLoading ?? false });
    expect(calls.refreshProvider).toHaveBeenCalledTimes(provider);
    expect(calls.recheckReadiness).toHaveBeenCalledTimes(readiness);
  });

  it("takes the readiness again for each run that fails at the provider", () => {
    const { calls, to } = setup();
    to({ providerFailed: true, error: { n: 1 } });
    to({ providerFailed: true, error: { n: 2 } });
    to({ providerFailed: false, error: { n: 3 } });
    expect(calls.recheckReadiness).toHaveBeenCalledTimes(2);
  });
});
