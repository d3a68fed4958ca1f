// The page draws its own tooltips. A native one belongs to the web view, which
// only hides it when the pointer moves: a button that goes away when used (Skip,
// Close, a removed row) left its tooltip over whatever took its place. Drawn in
// the page, a tooltip goes with its element, and on any press, key or scroll.
//
// Views keep writing `title`; it is moved to `data-tip` as soon as it appears
// (a mutation callback runs before the next pointer event can hit-test it), and
// an element named by its title alone gets that text as its aria-label.

const SHOW_AFTER_MS = 500;
const OFFSET = 14;

export function installTooltips(doc: Document = document): () => void {
  const tip = doc.createElement("div");
  tip.setAttribute("role", "tooltip");
  tip.className =
    "pointer-events-none fixed z-50 hidden max-w-[16rem] rounded-md border border-white/15 bg-neutral-800 px-2 py-1 text-[11px] text-white/90 shadow-lg";
  doc.body.appendChild(tip);

  let owner: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let pointer = { x: 0, y: 0 };

  const hide = () => {
    clearTimeout(timer);
    owner = null;
    tip.classList.add("hidden");
  };

  const place = () => {
    const w = doc.defaultView!;
    const r = tip.getBoundingClientRect();
    const x = Math.min(pointer.x + OFFSET, w.innerWidth - r.width - 4);
    const y = pointer.y + OFFSET + r.height > w.innerHeight ? pointer.y - OFFSET - r.height : pointer.y + OFFSET;
    tip.style.left = `${Math.max(4, x)}px`;
    tip.style.top = `${Math.max(4, y)}px`;
  };

  const adopt = (el: Element) => {
    const text = el.getAttribute("title");
    if (text === null) return;
    el.removeAttribute("title");
    if (text === "") return;
    el.setAttribute("data-tip", text);
    if (!el.hasAttribute("aria-label") && (el.textContent ?? "").trim() === "") el.setAttribute("aria-label", text);
    if (el === owner) hide();
  };
  const adoptAll = (root: ParentNode) => root.querySelectorAll("[title]").forEach(adopt);

  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === "attributes" && r.target instanceof Element) adopt(r.target);
      r.addedNodes.forEach((n) => {
        if (n instanceof Element) {
          adopt(n);
          adoptAll(n);
        }
      });
    }
    if (owner && !owner.isConnected) hide();
  });
  observer.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["title"] });
  adoptAll(doc.body);

  const onOver = (e: MouseEvent) => {
    const el = (e.target as Element | null)?.closest?.("[data-tip]") ?? null;
    if (el === owner) return;
    hide();
    if (!el) return;
    owner = el;
    timer = setTimeout(() => {
      if (!owner?.isConnected) return hide();
      tip.textContent = owner.getAttribute("data-tip");
      tip.classList.remove("hidden");
      place();
    }, SHOW_AFTER_MS);
  };
  const onMove = (e: MouseEvent) => {
    pointer = { x: e.clientX, y: e.clientY };
  };
  const onOut = (e: MouseEvent) => {
    if (owner && !owner.contains(e.relatedTarget as Node | null)) hide();
  };
  const events: [string, EventListener][] = [
    ["mouseover", onOver as EventListener],
    ["mousemove", onMove as EventListener],
    ["mouseout", onOut as EventListener],
    ["pointerdown", hide],
    ["click", hide],
    ["keydown", hide],
    ["wheel", hide],
  ];
  for (const [name, fn] of events) doc.addEventListener(name, fn, true);
  doc.defaultView?.addEventListener("blur", hide);

  return () => {
    hide();
    observer.disconnect();
    for (const [name, fn] of events) doc.removeEventListener(name, fn, true);
    doc.defaultView?.removeEventListener("blur", hide);
    tip.remove();
  };
}
