// The settings overlay: header, six tabs, the chosen tab's content and the
// footer. Created anew on every opening, so it always starts on Permissions
// with freshly loaded data; closing drops all of it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Clock, History, ScrollText, Settings, Shield, ShieldAlert, X } from "lucide-react";
import { getSystemPrompt } from "../api/agent";
import { checkPermissions } from "../api/permissions";
import { getLogPath } from "../api/settings";
import type { PermissionStatus } from "../api/wire";
import { useOnce } from "../hooks/useOnce";
import { asText } from "../lib/text";
import { AuditTab } from "./AuditTab";
import { GeneralTab } from "./GeneralTab";
import { HistoryTab } from "./HistoryTab";
import { PermissionsTab } from "./PermissionsTab";
import { entriesOf, type CategoryKey } from "./permissions";
import { SecurityTab } from "./SecurityTab";
import { EMPTY_TRIGGER_FORM, TriggersTab, type TriggerForm } from "./TriggersTab";
import { useApiKeys } from "./useApiKeys";
import { useLists } from "./useLists";
import { useSettingsRecord } from "./useSettingsRecord";
import { useTabWork } from "./useTabWork";
import { Notice } from "./ui";

export const PANEL_HEIGHT = 520;

const TABS = [
  { id: "permissions", label: "Permissions", icon: Shield },
  { id: "general", label: "General", icon: Settings },
  { id: "security", label: "Security", icon: ShieldAlert },
  { id: "triggers", label: "Triggers", icon: Clock },
  { id: "audit", label: "Audit", icon: ScrollText },
  { id: "history", label: "History", icon: History },
] as const;
type TabId = (typeof TABS)[number]["id"];

export interface SettingsPanelProps {
  onClose: () => void;
  onReplay: (prompt: string) => void;
}

export function SettingsPanel({ onClose, onReplay }: SettingsPanelProps) {
  const [tab, setTab] = useState<TabId>("permissions");
  const [category, setCategory] = useState<CategoryKey | null>(null);
  const [permissions, setPermissions] = useState<PermissionStatus | null>(null);
  const [prompt, setPrompt] = useState({ text: "", saved: "" });
  const [logPath, setLogPath] = useState("");
  const [triggerForm, setTriggerForm] = useState<TriggerForm>(EMPTY_TRIGGER_FORM);
  const record = useSettingsRecord();
  const work = useTabWork();
  const keys = useApiKeys(() => work.test.setResult(null));
  const lists = useLists();

  useOnce(() => {
    void record.load();
    void keys.refresh();
    getSystemPrompt().then((r) => setPrompt({ text: asText(r), saved: asText(r) }), () => {});
    getLogPath().then((r) => setLogPath(asText(r)), () => setLogPath(""));
    checkPermissions().then(setPermissions, () => setPermissions(null));
  });

  const loadList = lists.load;
  useEffect(() => {
    if (tab === "triggers" || tab === "audit" || tab === "history") void loadList(tab);
  }, [tab, loadList]);

  const editing = tab === "general" || tab === "security";

  // The tabs share one scroll area: each opens at its top, not where the last one was left.
  const body = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [tab]);

  return (
    <div
      className="mx-3 mb-3 flex flex-col overflow-hidden rounded-xl border border-white/10 bg-neutral-950/95"
      style={{ height: PANEL_HEIGHT }}
      role="dialog"
      aria-label="Settings"
      data-testid="settings-panel"
    >
      <div className="flex items-center gap-2 px-3 pb-2 pt-2.5">
        <span className="flex h-7 w-7 items-center justify-center rounded-lg bg-orange-500/20 text-orange-300">
          <Shield className="h-4 w-4" aria-hidden />
        </span>
        <h2 className="flex-1 text-sm font-semibold text-white">Settings</h2>
        <button
          type="button"
          title="Close (ESC)"
          aria-label="Close settings"
          onClick={onClose}
          className="flex h-7 w-7 items-center justify-center rounded-full text-white/60 hover:bg-white/10 hover:text-white"
        >
          <X className="h-4 w-4" aria-hidden />
        </button>
      </div>

      <div className="flex gap-1 border-b border-white/10 px-3 pb-2" role="tablist">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            onClick={() => setTab(t.id)}
            className={`flex min-w-0 flex-1 flex-col items-center justify-center gap-0.5 rounded-lg px-0.5 py-1 text-[11px] font-medium transition ${
              tab === t.id ? "bg-white/15 text-white" : "text-white/55 hover:bg-white/5 hover:text-white/80"
            }`}
          >
            <t.icon className="h-3.5 w-3.5 shrink-0" aria-hidden />
            <span className="max-w-full truncate">{t.label}</span>
          </button>
        ))}
      </div>

      <div ref={body} className="min-h-0 flex-1 overflow-y-auto px-3 py-3" role="tabpanel" aria-label={TABS.find((t) => t.id === tab)!.label}>
        {record.fileProblem && (
          <div className="mb-3">
            <Notice kind="warn">{record.fileProblem}</Notice>
          </div>
        )}
        {record.storeProblem && (
          <div className="mb-3">
            <Notice kind="warn">{record.storeProblem}</Notice>
          </div>
        )}
        {editing && record.saveError && (
          <div className="sticky top-0 z-10 mb-3 bg-neutral-950">
            <Notice kind="error">{`Settings not saved: ${record.saveError}`}</Notice>
          </div>
        )}
        {tab === "permissions" && <PermissionsTab status={permissions} category={category} onCategory={setCategory} />}
        {tab === "general" && (
          <GeneralTab
            settings={record.settings}
            edit={record.edit}
            keys={keys}
            work={work}
            prompt={{
              ...prompt,
              setText: (text) => setPrompt((p) => ({ ...p, text })),
              setBoth: (t) => setPrompt({ text: t, saved: t }),
            }}
            logPath={logPath}
          />
        )}
        {tab === "security" && (
          <SecurityTab settings={record.settings} edit={record.edit} drafts={{ override: work.overrideDraft, path: work.pathDraft }} />
        )}
        {tab === "triggers" && (
          <TriggersTab
            triggers={lists.triggers}
            loading={lists.loading}
            reload={lists.reloadTriggers}
            form={triggerForm}
            setForm={setTriggerForm}
          />
        )}
        {tab === "audit" && <AuditTab rows={lists.audit} loading={lists.loading} />}
        {tab === "history" && (
          <HistoryTab
            runs={lists.runs}
            loading={lists.loading}
            error={lists.historyError}
            expanded={work.expandedRun}
            onReplay={(p) => {
              onReplay(p);
              onClose();
            }}
            onDelete={lists.deleteRun}
          />
        )}
      </div>

      <div className="flex items-center justify-between border-t border-white/10 px-3 py-1.5 text-[10px] text-white/40">
        <span>{`${entriesOf(category).length} permissions`}</span>
        <span>Click category to filter • ESC Close</span>
      </div>
    </div>
  );
}
