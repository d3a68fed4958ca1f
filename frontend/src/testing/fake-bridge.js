// A stand-in for the shell's window.quillark, shared by the unit tests (imported)
// and the browser tests (loaded as an init script). It records every call,
// answers from a plain-data scenario, lets a test hold a command's answer, and
// emits events and focus changes on request. Plain script on purpose: it must
// run before the page without a bundler.
//
// It answers only what contract/bridge.json declares (set as bridgeContract
// before the first createFakeBridge, and contract/records.json as
// bridgeRecords): an undeclared name gets the shell's "command X not found",
// and arguments are read as the back end reads them, with the declared texts
// ("refusals") for a missing or refused key.
(function (root) {
  const INSTALLED = "Use get_installed_apps tool";
  const MAPPING = "Use get_app_icon_mapping tool";
  const RUNNING = "Use get_running_apps tool";

  function defaultHealth() {
    return {
      provider: { ok: true, message: "OpenAI reachable" },
      mcp: { serversTotal: 2, serversStarted: 2, tools: 14 },
      permissions: {
        accessibility: true,
        screenRecording: true,
        automation: true,
        notNeeded: ["files", "automation", "speech_recognition"],
      },
    };
  }

  // The declared records and providers (contract/records.json, set as bridgeRecords).
  function records() {
    const r = root.bridgeRecords;
    if (!r || !r.records || !r.providers) throw new Error("the records declaration (contract/records.json) is not loaded");
    return r;
  }

  function declaration() {
    const c = root.bridgeContract;
    if (!c || !c.commands || !c.events || !c.refusals) {
      throw new Error("the bridge declaration (contract/bridge.json) is not loaded");
    }
    return c;
  }

  // A declared refusal text with its {name} parts filled in.
  function refusalText(name, parts) {
    const text = declaration().refusals[name];
    if (typeof text !== "string") throw new Error("fake bridge: no declared refusal " + name);
    return text.replace(/\{(\w+)\}/g, (all, part) => (part in parts ? parts[part] : all));
  }

  // The back end's names of JSON types, as its argument readers report them.
  function typeName(v) {
    if (v === null) return "null";
    if (typeof v === "boolean") return "boolean";
    if (typeof v === "number") return Number.isInteger(v) ? "integer" : "floating point";
    if (typeof v === "string") return "string";
    return Array.isArray(v) ? "sequence" : "map";
  }
  const expected = (kind, wire) => refusalText("expected " + kind, { wire: wire });
  const invalid = (v, kind, wire) => refusalText("invalid type", { type: typeName(v), expected: expected(kind, wire) });

  // The reader's complaint about `v` for an argument of `spec`, or null when it is accepted.
  function complaint(spec, v) {
    const [kind, wire] = spec.replace(/\?$/, "").split(":");
    switch (kind) {
      case "text":
        return typeof v === "string" ? null : invalid(v, "text");
      case "boolean":
        return typeof v === "boolean" ? null : invalid(v, "boolean");
      case "integer":
        if (!Number.isInteger(v)) return invalid(v, "integer");
        return v >= 2 ** 63 ? refusalText("out of range", {}) : null;
      case "texts":
        if (!Array.isArray(v)) return invalid(v, "texts");
        for (const e of v) if (typeof e !== "string") return invalid(e, "text");
        return null;
      case "record":
        return v !== null && typeof v === "object" ? null : invalid(v, "record", wire);
      default:
        return null;
    }
  }

  // The first argument error of `cmd`, in the order its body reads the keys, or null.
  function argumentError(cmd, decl, args) {
    const isObject = args !== null && typeof args === "object" && !Array.isArray(args);
    for (const [key, spec] of Object.entries(decl.args)) {
      const optional = spec.endsWith("?");
      const present = isObject && Object.prototype.hasOwnProperty.call(args, key);
      if (optional && (!present || args[key] === null)) continue;
      if (!isObject) return refusalText("not an object", { command: cmd });
      if (!present) return refusalText("missing", { command: cmd, key: key });
      const why = complaint(spec, args[key]);
      if (why) return refusalText("refused", { command: cmd, key: key, reason: why });
    }
    return null;
  }

  function createFakeBridge(scenario) {
    const contract = declaration();
    const declared = (cmd) => Object.prototype.hasOwnProperty.call(contract.commands, cmd);
    const mustDeclare = (cmd) => {
      if (!declared(cmd)) throw new Error("fake bridge: " + cmd + " is not a declared command");
    };
    const s = Object.assign(
      {
        apps: [],
        running: [],
        // The tools the MCP servers offer (list_mcp_tools): the start-up lists' by default.
        tools: ["get_installed_apps", "get_app_icon_mapping", "get_running_apps"],
        iconMapping: {},
        icons: {},
        configured: true,
        provider: "openai",
        health: defaultHealth(),
        notes: [],
        answers: {},
        defaultAnswer: "Done.",
        recordedSteps: [],
        workflows: [],
        workflowsUrl: "",
        settings: null,
        settingsProblem: null,
        storeProblem: null,
        keys: null,
        ollama: null,
        testResult: null,
        permissions: {
          accessibility: true,
          screenRecording: true,
          automation: true,
          notNeeded: ["files", "automation", "speech_recognition"],
        },
        systemPrompt: "You are quillARK.",
        defaultPrompt: "You are quillARK.",
        logPath: "/home/user/.local/share/quillARK/logs/quillark.log",
        update: { available: false },
        pull: null,
        triggers: [],
        audit: [],
        runs: [],
        monitors: [
          { name: "screen", size: { width: 1920, height: 1080 }, position: { x: 0, y: 0 }, scaleFactor: 1 },
        ],
      },
      scenario || {},
    );
    const calls = [];
    const listeners = new Map();
    const focusHandlers = new Set();
    const overrides = new Map();
    const held = new Map(); // cmd -> pending calls [{resolve, reject}]
    const holding = new Set();
    const win = { width: 600, height: 140, x: 0, y: 0 };

    // Keys start out as `configured` says for every provider, then follow the key commands.
    function keysOrDefault() {
      if (!s.keys) {
        s.keys = {};
        for (const p of records().providers) if (p.check === "key") s.keys[p.keyAccount] = s.configured;
      }
      return s.keys;
    }

    function reject(text) {
      return Promise.reject(text);
    }

    const handlers = {
      start_mcp_server: () => "Started MCP servers",
      list_mcp_tools: () =>
        JSON.stringify(
          { fake: { tools: s.tools.map((name) => ({ name: name, description: name, inputSchema: { type: "object" } })) } },
          null,
          2,
        ),
      get_notes: () => s.notes.slice(),
      add_note: (a) => {
        s.notes.push(a.note);
        return null;
      },
      clear_notes: () => {
        s.notes = [];
        return null;
      },
      migrate_quick_notes: (a) => {
        if (s.notes.length === 0) s.notes = a.notes.slice();
        return null;
      },
      get_settings: () =>
        s.settings ? JSON.parse(JSON.stringify(s.settings)) : Object.assign({ provider: s.provider }, s.model === undefined ? {} : { model: s.model }, { ollamaBaseUrl: records().records.AppSettings.ollamaBaseUrl.default }),
      save_settings: (a) => {
        s.settings = JSON.parse(JSON.stringify(a.settings));
        s.settingsProblem = null;
        return null;
      },
      get_settings_problem: () => s.settingsProblem,
      get_store_problem: () => s.storeProblem ?? null,
      has_api_key_cmd: (a) => (s.keys ? s.keys[a.provider] === true : s.configured),
      set_api_key: (a) => {
        keysOrDefault()[a.provider] = true;
        return null;
      },
      remove_api_key: (a) => {
        keysOrDefault()[a.provider] = false;
        return null;
      },
      test_provider_connection: (a) =>
        s.testResult && typeof s.testResult === "object" ? reject(s.testResult.error) : s.testResult || "Connected to " + a.provider,
      ollama_status: () => (s.ollama ? JSON.parse(JSON.stringify(s.ollama)) : { running: s.configured, models: [] }),
      check_permissions: () => Object.assign({}, s.permissions),
      request_permission: () => Object.assign({}, s.permissions),
      open_permission_settings: () => null,
      get_system_prompt: () => s.systemPrompt,
      save_system_prompt: (a) => {
        s.systemPrompt = a.prompt === "" ? s.defaultPrompt : a.prompt;
        return null;
      },
      get_log_path: () => s.logPath,
      open_logs: () => null,
      check_for_updates: () => (s.update && "error" in s.update ? reject(s.update.error) : s.update),
      install_update: () => (s.installError !== undefined ? reject(s.installError) : null),
      ollama_pull: (a) =>
        s.pull && typeof s.pull === "object" ? reject(s.pull.error) : s.pull || "Pulled " + a.model,
      list_triggers: () => JSON.parse(JSON.stringify(s.triggers)),
      create_trigger: (a) => {
        const t = a.trigger;
        if (Array.isArray(t)) return reject("fake bridge: the list form of a trigger is not scripted");
        if (typeof t.intervalSecs === "number" && !Number.isInteger(t.intervalSecs)) {
          return reject("invalid type: floating point `" + t.intervalSecs + "`, expected i64");
        }
        s.triggers.push(JSON.parse(JSON.stringify(t)));
        return null;
      },
      delete_trigger: (a) => {
        s.triggers = s.triggers.filter((t) => t.id !== a.id);
        return null;
      },
      set_trigger_enabled: (a) => {
        for (const t of s.triggers) if (t.id === a.id) t.enabled = a.enabled;
        return null;
      },
      get_audit_log: (a) => JSON.parse(JSON.stringify(s.audit.slice(0, a.limit))),
      list_runs: (a) => JSON.parse(JSON.stringify(s.runs.slice(0, a.limit))),
      delete_run: (a) => {
        s.runs = s.runs.filter((r) => r.id !== a.id);
        return null;
      },
      health_check: () => (s.health ? s.health : reject("Health check failed")),
      send_prompt: (a) => {
        const p = a.prompt;
        if (p.startsWith(INSTALLED)) return s.apps.join("\n");
        if (p.startsWith(MAPPING)) return JSON.stringify(s.iconMapping);
        if (p.startsWith(RUNNING)) return s.running.join("\n");
        const ans = Object.prototype.hasOwnProperty.call(s.answers, p) ? s.answers[p] : s.defaultAnswer;
        if (ans && typeof ans === "object" && "error" in ans) return reject(ans.error);
        return ans;
      },
      get_recorded_steps: () => s.recordedSteps.slice(),
      get_app_icon_path: (a) =>
        Object.prototype.hasOwnProperty.call(s.icons, a.appName) ? s.icons[a.appName] : reject("Icon not found"),
      open_application: (a) => "✅ Opened " + a.appName,
      respond_approval: () => null,
      hide_window: () => null,
      load_workflows: () => JSON.parse(JSON.stringify(s.workflows)),
      execute_workflow: (a) =>
        a.workflow && Array.isArray(a.workflow.steps)
          ? "**Workflow Completed**\n\nAll " + a.workflow.steps.length + " steps executed successfully"
          : reject("Invalid workflow format"),
      save_workflow: (a) => {
        s.workflows = s.workflows.filter((w) => !w || w.id !== a.workflow.id).concat([a.workflow]);
        return "Workflow saved to: /tmp/workflows/" + a.workflow.id + ".json";
      },
    };
    Object.keys(handlers).forEach(mustDeclare);

    // The shell's own refusals, before any body runs (or is held).
    function refusal(cmd, args) {
      if (!declared(cmd)) return refusalText("unknown command", { command: cmd });
      return argumentError(cmd, contract.commands[cmd], args);
    }

    function answer(cmd, args) {
      const fn = overrides.get(cmd) || handlers[cmd];
      if (!fn) return reject("fake bridge: no answer scripted for " + cmd);
      try {
        return Promise.resolve(fn(args || {}));
      } catch (e) {
        return reject(typeof e === "string" ? e : String(e));
      }
    }

    function record(cmd, args) {
      calls.push({ cmd: cmd, args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) });
    }

    const api = {
      invoke(cmd, args) {
        record(cmd, args);
        // The page's arguments reach the back end as JSON.
        const sent = args === undefined ? {} : JSON.parse(JSON.stringify(args));
        const refused = refusal(cmd, sent);
        if (refused) return reject(refused);
        if (holding.has(cmd)) {
          return new Promise((resolve, rej) => {
            if (!held.has(cmd)) held.set(cmd, []);
            held.get(cmd).push({ resolve, reject: rej, args: args || {} });
          });
        }
        return answer(cmd, args);
      },
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        const entry = { handler };
        listeners.get(event).add(entry);
        return () => listeners.get(event).delete(entry);
      },
      window: {
        show: () => (record("window.show"), Promise.resolve()),
        hide: () => (record("window.hide"), Promise.resolve()),
        center: () => {
          record("window.center");
          const m = s.monitors[0];
          if (m) {
            win.x = (m.size.width / m.scaleFactor - win.width) / 2;
            win.y = (m.size.height / m.scaleFactor - win.height) / 2;
          }
          return Promise.resolve();
        },
        setSize: (width, height) => {
          record("window.setSize", { width, height });
          win.width = width;
          win.height = height;
          return Promise.resolve();
        },
        setPosition: (x, y) => {
          record("window.setPosition", { x, y });
          win.x = x;
          win.y = y;
          return Promise.resolve();
        },
        innerSize: () => Promise.resolve({ width: win.width, height: win.height }),
        outerPosition: () => Promise.resolve({ x: win.x, y: win.y }),
        scaleFactor: () => Promise.resolve(1),
        isVisible: () => Promise.resolve(true),
        availableMonitors: () => Promise.resolve(JSON.parse(JSON.stringify(s.monitors))),
        currentMonitor: () => Promise.resolve(s.monitors[0] || null),
        onFocusChanged(handler) {
          const entry = { handler };
          focusHandlers.add(entry);
          return () => focusHandlers.delete(entry);
        },
      },
      app: {
        name: () => Promise.resolve("quillARK"),
        version: () => Promise.resolve("1.0.0"),
        quit: () => (record("app.quit"), Promise.resolve()),
        workflowsUrl: () => Promise.resolve(s.workflowsUrl),
      },
      openExternal: (url) => {
        record("openExternal", { url });
        return /^(https?:\/\/|mailto:|tel:)\w/.test(url) ? Promise.resolve() : reject("Refused to open " + url);
      },
    };

    return {
      api,
      scenario: s,
      handlerNames: () => Object.keys(handlers),
      calls,
      window: win,
      callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
      emit(event, payload) {
        if (!Object.prototype.hasOwnProperty.call(contract.events, event)) {
          throw new Error("fake bridge: " + event + " is not a declared event");
        }
        for (const e of Array.from(listeners.get(event) || [])) e.handler(payload);
      },
      focus(focused) {
        for (const e of Array.from(focusHandlers)) e.handler(focused);
      },
      listenerCount: (event) => (listeners.get(event) || new Set()).size,
      focusListenerCount: () => focusHandlers.size,
      setHandler(cmd, fn) {
        mustDeclare(cmd);
        overrides.set(cmd, fn);
      },
      /** Later calls of cmd wait until release(cmd, ...). */
      hold(cmd) {
        mustDeclare(cmd);
        holding.add(cmd);
      },
      heldCount: (cmd) => (held.get(cmd) || []).length,
      /** Settles the oldest held call of cmd: {value} resolves, {error} rejects, {} answers from the scenario. */
      release(cmd, outcome) {
        const q = held.get(cmd) || [];
        const p = q.shift();
        if (!p) throw new Error("no held call of " + cmd);
        if (q.length === 0) holding.delete(cmd);
        const o = outcome || {};
        if ("error" in o) p.reject(o.error);
        else if ("value" in o) p.resolve(o.value);
        else answer(cmd, p.args).then(p.resolve, p.reject);
      },
    };
  }

  root.createFakeBridge = createFakeBridge;
})(typeof window !== "undefined" ? window : globalThis);
