// Loaded as its own chunk: the highlighter stays out of the initial bundle.
import { useEffect, useRef, useState } from "react";
import { Highlight, themes } from "prism-react-renderer";
import { Check } from "lucide-react";

const COPIED_MS = 1500;

// One Dark's comment grey is made for its own lighter background; on our
// near-black block it is too faint, so comments get a lighter grey of the
// same hue (contrast above 7:1).
export const COMMENT_COLOR = "hsl(220, 10%, 62%)";
const theme = {
  ...themes.oneDark,
  styles: themes.oneDark.styles.map((s) =>
    s.types.includes("comment") ? { ...s, style: { ...s.style, color: COMMENT_COLOR } } : s,
  ),
};

export default function CodeBlock({ code, language }: { code: string; language?: string | null }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      // The clipboard refused: the button keeps reading "Copy".
    }
  };

  return (
    <div className="my-2 overflow-hidden rounded-lg border border-white/10 bg-black/50" data-testid="code-block">
      <div className="flex items-center justify-between border-b border-white/10 px-3 py-1 text-[10px] text-white/50">
        <span>{language ? language.toUpperCase() : "text"}</span>
        <button type="button" aria-label="Copy code" onClick={() => void copy()} className="flex items-center gap-1 hover:text-white">
          {copied ? (
            <>
              <Check className="h-3 w-3" aria-hidden /> Copied
            </>
          ) : (
            "Copy"
          )}
        </button>
      </div>
      <Highlight theme={theme} code={code} language={language || "text"}>
        {({ className, style, tokens, getLineProps, getTokenProps }) => (
          <pre
            className={className}
            style={{
              ...style,
              margin: 0,
              padding: "0.75rem",
              background: "transparent",
              fontSize: "0.7rem",
              whiteSpace: "pre-wrap",
              wordBreak: "break-word",
            }}
          >
            {tokens.map((line, i) => (
              <div key={i} {...getLineProps({ line })}>
                {line.map((token, k) => (
                  <span key={k} {...getTokenProps({ token })} />
                ))}
              </div>
            ))}
          </pre>
        )}
      </Highlight>
    </div>
  );
}
