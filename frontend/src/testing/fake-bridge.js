// A stand-in for the shell's window.quillark, shared by the unit tests (imported)
// and the browser tests (loaded as an init script). It records every call,
// answers from a plain-data scenario, lets a test hold a command's answer, and
// emits events and focus changes on request. Plain script on purpose: it must
// run before the page without a bundler.
(function (root) {
  const INSTALLED = "Use get_installed_apps tool";
  const MAPPING = "Use get_app_icon_mapping tool";
  const RUNNING = "Use get_running_apps tool";

  function defaultHealth() {
    return {
      provider: { ok: true, message: "OpenAI reachable" },
      mcp: { serversTotal: 2, serversStarted: 2, tools: 14 },
      permissions: { accessibility: true, screenRecording: true, automation: true },
    };
  }

  function createFakeBridge(scenario) {
    const s = Object.assign(
      {
        apps: [],
        running: [],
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
        keys: null,
        ollama: null,
        testResult: null,
        permissions: { accessibility: true, screenRecording: true, automation: true },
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
      if (!s.keys) s.keys = { openai: s.configured, anthropic: s.configured, openrouter: s.configured };
      return s.keys;
    }

    function reject(text) {
      return Promise.reject(text);
    }

    const handlers = {
      start_mcp_server: () => "Started MCP servers",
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
        s.settings ? JSON.parse(JSON.stringify(s.settings)) : { provider: s.provider, ollamaBaseUrl: "http://localhost:11434" },
      save_settings: (a) => {
        s.settings = JSON.parse(JSON.stringify(a.settings));
        return null;
      },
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

    function answer(cmd, args) {
      const fn = overrides.get(cmd) || handlers[cmd];
      if (!fn) return reject("Unknown command: " + cmd);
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
        center: () => (record("window.center"), Promise.resolve()),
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
      calls,
      window: win,
      callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
      emit(event, payload) {
        for (const e of Array.from(listeners.get(event) || [])) e.handler(payload);
      },
      focus(focused) {
        for (const e of Array.from(focusHandlers)) e.handler(focused);
      },
      listenerCount: (event) => (listeners.get(event) || new Set()).size,
      focusListenerCount: () => focusHandlers.size,
      setHandler(cmd, fn) {
        overrides.set(cmd, fn);
      },
      /** Later calls of cmd wait until release(cmd, ...). */
      hold(cmd) {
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
