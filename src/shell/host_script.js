// window.host: how the page calls the application and hears its events. The shell injects
// this script before any script of the page runs, with three values filled in: the per-run
// secret, the page's own origin and the back-end's transport. Only this closure knows the
// secret; the application drops every message that does not carry it.
(function () {
  "use strict";
  const secret = "__BORVANT_SECRET__";
  const pageOrigin = "__BORVANT_ORIGIN__";

  // Frames (web tabs, other sites) never get a host, nor does a page of another origin.
  if (window.top !== window) return;
  if (pageOrigin && window.location.origin !== pageOrigin) return;

  // The transport: { send(text), listen(receive) }. It may use `secret`.
  const transport = (__BORVANT_TRANSPORT__);

  const pending = new Map();
  const listeners = new Map();
  // Ids start at random, so that an answer to a call made before a reload of the page
  // cannot settle a call made after it.
  let nextId = crypto.getRandomValues(new Uint32Array(1))[0] + 1;

  function post(kind, name, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        transport.send(JSON.stringify({ secret, id, kind, name, args }));
      } catch (e) {
        pending.delete(id);
        reject(e instanceof Error ? e : new Error(String(e)));
      }
    });
  }

  function settle(message) {
    const waiter = pending.get(message.id);
    if (!waiter) return;
    pending.delete(message.id);
    if (typeof message.error === "string") waiter.reject(new Error(message.error));
    else waiter.resolve(message.value === undefined ? null : message.value);
  }

  function dispatch(message) {
    const handlers = listeners.get(message.name);
    if (!handlers) return;
    const data = Array.isArray(message.data) ? message.data : message.data == null ? [] : [message.data];
    for (const handler of [...handlers]) {
      try { handler(...data); } catch (e) { console.error(e); }
    }
  }

  // Messages of the channel are results and events. Anything else the host window posts (a
  // program that embeds the page may post its own) goes to the "host-message" handlers as it
  // came, so that the page never needs to know which back-end carries it.
  transport.listen((message) => {
    let parsed = message;
    if (typeof message === "string") {
      try { parsed = JSON.parse(message); } catch (e) { parsed = undefined; }
    }
    if (parsed && parsed.kind === "result" && typeof parsed.id === "number") settle(parsed);
    else if (parsed && parsed.kind === "event" && typeof parsed.name === "string") dispatch(parsed);
    else dispatch({ name: "host-message", data: [message] });
  });

  const host = Object.freeze({
    // host.call("GetTdxPath") → Promise of the result; a method error rejects with its text.
    call(method, ...args) { return post("call", String(method), args); },
    // host.on("tab-switched", (name) => ...) → a function that removes the handler.
    on(event, handler) {
      if (typeof handler !== "function") return () => {};
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    // "system", "light" or "dark": the window's own theme (title bar, dialogs).
    setTheme(mode) { return post("shell", "setTheme", [String(mode)]); },
    setAlwaysOnTop(onTop) { return post("shell", "setAlwaysOnTop", [!!onTop]); },
    // Rejects when nothing could open the address.
    openInBrowser(address) { return post("shell", "openInBrowser", [String(address)]); },
  });
  // Configurable, so that the page may declare its own `const host` from it.
  Object.defineProperty(window, "host", { value: host, enumerable: true, configurable: true });
})();
