import { lazy, Suspense, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { X } from "lucide-react";

const CodeBlock = lazy(() => import("./CodeBlock"));

const LANGUAGE = /language-(\w+)/;

function textOf(children: ReactNode): string {
  if (typeof children === "string") return children;
  if (Array.isArray(children)) return children.map(textOf).join("");
  return children == null || typeof children === "boolean" ? "" : String(children);
}

// Answers are model output: no raw HTML is rendered, images are not loaded
// (shown as links), and links leave the page only through the shell's opener.
const components: Components = {
  code({ className, children }) {
    const text = textOf(children);
    const lang = LANGUAGE.exec(className ?? "")?.[1];
    if (!lang && !text.includes("\n")) {
      return <code className="rounded bg-white/10 px-1 py-0.5 font-mono text-[0.8em]">{children}</code>;
    }
    const code = text.endsWith("\n") ? text.slice(0, -1) : text;
    return (
      <Suspense fallback={<pre className="my-2 whitespace-pre-wrap rounded-lg bg-black/50 p-3 font-mono text-[0.7rem]">{code}</pre>}>
        <CodeBlock code={code} language={lang ?? null} />
      </Suspense>
    );
  },
  pre: ({ children }) => <>{children}</>,
  a: ({ href, children }) => (
    <a href={href} target="_blank" rel="noopener noreferrer" className="text-sky-400 underline hover:text-sky-300">
      {children}
    </a>
  ),
  img: ({ src, alt }) => (
    <a href={typeof src === "string" ? src : undefined} target="_blank" rel="noopener noreferrer" className="text-sky-400 underline">
      {alt || (typeof src === "string" ? src : "image")}
    </a>
  ),
  // Markers hang in the list's own indent, so the text of a loose item (a paragraph) stays on
  // the marker's line, and a nested list is set in under its parent's text.
  ul: ({ children }) => <ul className="my-1 list-outside list-disc pl-5">{children}</ul>,
  ol: ({ children }) => <ol className="my-1 list-outside list-decimal pl-5">{children}</ol>,
  li: ({ children }) => <li className="my-0.5 [&>p]:my-0">{children}</li>,
  blockquote: ({ children }) => (
    <blockquote className="my-2 border-l-2 border-white/25 pl-3 text-white/70">{children}</blockquote>
  ),
  h1: ({ children }) => <h1 className="my-1 font-medium">{children}</h1>,
  h2: ({ children }) => <h2 className="my-1 font-medium">{children}</h2>,
  h3: ({ children }) => <h3 className="my-1 font-medium">{children}</h3>,
  p: ({ children }) => <p className="my-1">{children}</p>,
  table: ({ children }) => <table className="my-2 w-full border-collapse text-xs">{children}</table>,
  th: ({ children, style }) => (
    <th style={style} className="border border-white/25 bg-white/10 px-2 py-1 text-left font-medium">
      {children}
    </th>
  ),
  td: ({ children, style }) => (
    <td style={style} className="break-words border border-white/15 px-2 py-1 align-top">
      {children}
    </td>
  ),
};

export function ResponseView({ response, onClear }: { response: string; onClear: () => void }) {
  return (
    // The close button sits outside the scrolling box, so it stays in view.
    // The answer is the launcher's one scroll area: it shrinks below 400 px when the window is
    // at its limit, so nothing around it scrolls.
    <div
      className="relative mx-4 my-2 flex min-h-0 flex-col rounded-xl border border-white/10 bg-white/5"
      style={{ flexShrink: 1 }}
      data-testid="response"
    >
      <button
        type="button"
        aria-label="Clear response"
        onClick={onClear}
        className="absolute right-2 top-2 z-10 rounded-full p-1 text-white/50 hover:bg-white/10 hover:text-white"
      >
        <X className="h-3.5 w-3.5" aria-hidden />
      </button>
      <div
        className="min-h-0 max-h-[400px] overflow-y-auto p-3 pr-9 text-sm text-white/90 [overflow-wrap:anywhere]"
        data-testid="response-scroll"
      >
        <Markdown remarkPlugins={[remarkGfm]} components={components} skipHtml>
          {response}
        </Markdown>
      </div>
    </div>
  );
}
