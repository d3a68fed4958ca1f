// The pill in the launcher: when it shows and what it counts.
import { describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { mountLauncher, readyField } from "../testing/render";
import { countTokens } from "./o200k";

const pill = () => screen.queryByTestId("estimate");

describe("estimate pill", () => {
  it("shows nothing for an empty or blank prompt, and the grouped exact count with its cost", async () => {
    mountLauncher({ model: "gpt-4o" });
    const field = await readyField();
    expect(pill()).toBeNull();
    fireEvent.change(field, { target: { value: "   " } });
    expect(pill()).toBeNull();

    const text = "word ".repeat(1500);
    fireEvent.change(field, { target: { value: text } });
    // The rough count first, after the key's frame.
    await waitFor(() => expect(pill()).toHaveTextContent(`~${Math.ceil(text.length / 4).toLocaleString()} tokens`));
    const exact = countTokens(text);
    await waitFor(() => expect(pill()).toHaveTextContent(`~${exact.toLocaleString()} tokens≈ <$0.01`));
    expect(exact).toBeGreaterThan(999); // grouped digits are exercised
  });

  it("counts the emptied prompt, a line break and the answer while an answer is shown", async () => {
    const fake = mountLauncher({ answers: { "say hi": "Hello there, friend." } });
    const field = await readyField();
    fireEvent.change(field, { target: { value: "say hi" } });
    fireEvent.click(screen.getByRole("button", { name: "Run" }));
    await screen.findByText("Hello there, friend.");
    expect(field.value).toBe("");
    const want = countTokens("\nHello there, friend.");
    await waitFor(() => expect(pill()).toHaveTextContent(`~${want} tokens`));
    expect(pill()).not.toHaveTextContent("≈"); // the fake's settings name no priced model
    expect(fake.callsOf("get_settings").length).toBeGreaterThan(0);
  });
});
