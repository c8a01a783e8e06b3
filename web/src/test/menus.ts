import { act, fireEvent, screen } from "@testing-library/react";

// Radix menus open on a primary-button pointer press.
export async function openMenu(trigger: Element): Promise<void> {
  await act(async () => {
    fireEvent.pointerDown(trigger, { button: 0, ctrlKey: false, pointerType: "mouse" });
  });
}

export async function chooseItem(label: string): Promise<void> {
  const item = screen.getAllByRole("menuitem").find((el) => el.textContent === label);
  if (!item) throw new Error(`No menu item ${label}`);
  await act(async () => {
    fireEvent.click(item);
  });
}

export const menuItems = () =>
  screen.getAllByRole("menuitem").map((el) => ({ label: el.textContent, chosen: el.hasAttribute("data-chosen") }));
